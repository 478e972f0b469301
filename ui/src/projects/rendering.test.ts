import { expect, it } from "vitest";
import { highlighted_html, markdown_html } from "./rendering";

it("renders a read-me with no markup, script or picture of its own", async () => {
  const html = await markdown_html(
    "# Title\n\n<script>alert(1)</script>\n\n<img src=x onerror=alert(1)>\n\n![logo](https://example.com/l.png)\n\n[bad](javascript:alert(1)) [good](https://example.com/)",
  );
  expect(html).toContain("<h1>Title</h1>");
  expect(html).not.toMatch(/<script|<img/);
  expect(html).toContain("&lt;script&gt;");
  expect(html).toContain('<span class="readme__picture">logo</span>');
  expect(html).not.toContain('href="javascript');
  expect(html).toContain('<a href="https://example.com/">good</a>');
});

it("colours a file of a known language and escapes one of an unknown", async () => {
  expect(await highlighted_html("int main() { return 0; }", "cpp")).toContain('<span class="hljs-keyword">return</span>');
  expect(await highlighted_html("<b>&</b>", undefined)).toBe("&lt;b&gt;&amp;&lt;/b&gt;");
  expect(await highlighted_html("<b>", "cpp")).not.toContain("<b>");
});

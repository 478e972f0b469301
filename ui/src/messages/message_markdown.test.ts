import { describe, expect, it } from "vitest";
import { mention_pattern, message_html, type MessageTextContext } from "./message_markdown";
import { highlighter_with } from "../projects/rendering";

const nobody: MessageTextContext = { mentioned: [] };
const html_of = (text: string, context = nobody) => message_html(text, context).html;

describe("the forms people type", () => {
  it.each([
    ["paragraphs and line breaks as typed", "one\ntwo\n\nthree", "<p>one<br>\ntwo</p>\n<p>three</p>"],
    ["bold, italic, strikethrough", "**b** *i* _j_ ~~s~~", "<strong>b</strong> <em>i</em> <em>j</em> <s>s</s>"],
    ["inline code keeps its text", "run `a <b> & *c*`", "<code>a &lt;b&gt; &amp; *c*</code>"],
    ["a quote", "> said\n> twice", "<blockquote>\n<p>said<br>\ntwice</p>\n</blockquote>"],
    ["a numbered list", "1. one\n2. two", "<ol>\n<li>one</li>\n<li>two</li>\n</ol>"],
    ["a list", "- a\n- b", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>"],
    ["a fence of no language", "```\nx < y\n```", '<pre class="message__code"><code class="hljs">x &lt; y</code></pre>'],
  ])("%s", (_, text, expected) => {
    expect(html_of(text)).toContain(expected);
  });

  it.each([
    ["# not a heading", "<p># not a heading</p>"],
    ["| a | b |\n|---|---|\n| 1 | 2 |", "<p>| a | b |"],
    ["---", "<p>---</p>"],
    ["    four spaces in", "<p>four spaces in</p>"],
  ])("leaves %j as the words typed", (text, expected) => {
    expect(html_of(text)).toContain(expected);
  });
});

describe("links", () => {
  it.each([
    ["https://example.com/a?b=1", "https://example.com/a?b=1"],
    ["http://example.com", "http://example.com"],
    ["[the notes](https://example.com/notes)", "https://example.com/notes"],
    ["<https://example.com/angle>", "https://example.com/angle"],
    ["[write](mailto:ada@example.org)", "mailto:ada@example.org"],
    ["join zuvo://community/chat.example.org.", "zuvo://community/chat.example.org"],
    ["[the channel](zuvo://channel/chat.example.org/1f0e)", "zuvo://channel/chat.example.org/1f0e"],
  ])("%j links to %s", (text, address) => {
    expect(html_of(text)).toContain(`<a href="${address}" title="${address}" rel="noopener noreferrer">`);
  });

  it.each([
    "[x](javascript:alert(1))",
    "[x](JaVaScRiPt:alert(1))",
    "[x](java&#x73;cript:alert(1))",
    "<javascript:alert(1)>",
    "[x](data:text/html,<script>alert(1)</script>)",
    "[x](file:///etc/passwd)",
    "[x](vbscript:msgbox)",
    "[x](relative/path)",
    "[x](//elsewhere.example)",
    "ftp://example.com/file",
    "[x](zuvo:nothing)",
  ])("makes no link of %j", (text) => {
    expect(html_of(text)).not.toContain("<a ");
  });

  it("shows a picture as its words and the address it names, never fetching it", () => {
    const html = html_of("![cat](https://example.com/cat.png)");
    expect(html).not.toContain("<img");
    expect(html).toContain(">cat</a>");
  });
});

describe("hostile texts", () => {
  it.each([
    ["a script", "<script>alert(1)</script>", "&lt;script&gt;"],
    ["an element with a handler", '<img src=x onerror="alert(1)">', "&lt;img"],
    ["markup inside a fence", "```\n</code></pre><script>x</script>\n```", "&lt;/code&gt;&lt;/pre&gt;&lt;script&gt;"],
    ["a quote in a link title", '[x](https://a.example "a\\" onmouseover=\\"alert(1)")', 'title="https://a.example"'],
    ["a quote in an address", 'https://a.example/"onmouseover="alert(1)', "%22onmouseover=%22"],
    ["a fence language that breaks out", '```js" onload="x\ncode\n```', '<code class="hljs">code</code>'],
  ])("%s is shown as text", (_, text, expected) => {
    const html = html_of(text);
    expect(html).toContain(expected);
    expect(html).not.toMatch(/<(?:script|img|iframe)|\son\w+="/i);
  });

  const elapsed = (text: string): number => {
    const started = performance.now();
    const html = html_of(text, { mentioned: [{ name: "Ada", reader: false }] });
    expect(html).not.toContain("<script");
    return performance.now() - started;
  };

  // Each text made at a given length; 100 KB of it must take about ten times what 10 KB takes (a
  // parse that grows with the square of the length takes a hundred), and never seconds.
  it.each<[string, (length: number) => string]>([
    ["backticks", (length) => "`".repeat(length)],
    ["backtick runs of every length", (length) => Array.from({ length: Math.sqrt(2 * length) }, (_, n) => "`".repeat(n + 1)).join(" ")],
    ["nested quotes", (length) => ">".repeat(length)],
    ["list markers", (length) => "- ".repeat(length / 2)],
    ["emphasis marks", (length) => "*_".repeat(length / 2)],
    ["unclosed links", (length) => "[".repeat(length / 2) + "](".repeat(length / 4)],
    ["bare links", (length) => "https://example.com/x ".repeat(length / 22)],
    ["bare Zuvo links", (length) => "zuvo://community/a zuvo: ".repeat(length / 25)],
    ["mentions", (length) => "@Ada ".repeat(length / 5)],
  ])("100 KB of %s renders in time that grows with its length", (_, made) => {
    elapsed(made(10_000));
    const tenth = elapsed(made(10_000));
    const whole = elapsed(made(100_000));
    expect(whole).toBeLessThan(Math.max(30 * tenth, 150));
    expect(whole).toBeLessThan(3000);
  });

  it.each([
    ["lists", Array.from({ length: 60 }, (_, n) => `${"  ".repeat(n)}- level ${n}`).join("\n")],
    ["quotes", Array.from({ length: 60 }, (_, n) => `${">".repeat(n + 1)} level ${n}`).join("\n")],
  ])("keeps every word of %s nested too deep to draw", (_, text) => {
    const html = html_of(text);
    expect(html).not.toContain("<ul>");
    expect(html).toContain("level 0");
    expect(html).toContain("level 59");
  });
});

describe("mentions", () => {
  const context: MessageTextContext = {
    mentioned: [
      { name: "Ada", reader: true },
      { name: "Ada Lovelace", reader: false },
      { name: "Bo (ops)", reader: false },
    ],
  };

  it.each([
    ["hi @Ada", '<span class="mention mention--reader">@Ada</span>'],
    ["hi @ada lovelace!", '<span class="mention">@Ada Lovelace</span>!'],
    ["**@Bo (ops)** look", '<strong><span class="mention">@Bo (ops)</span></strong>'],
  ])("%j shows the person", (text, expected) => {
    expect(html_of(text, context)).toContain(expected);
  });

  it.each(["@Adam", "mail ada@Ada.example", "`@Ada`", "```\n@Ada\n```", "[@Ada](https://example.com)", "@Carol"])(
    "%j names nobody tagged",
    (text) => {
      expect(html_of(text, context)).not.toContain("mention");
    },
  );

  it("builds the pattern of a set of names once while it is in use", () => {
    const names = ["Ada Lovelace", "Ada"];
    const first = mention_pattern(names);
    expect(mention_pattern([...names])).toBe(first);
    expect(mention_pattern(["Ada"])).not.toBe(first);
    for (let index = 0; index < 100; index += 1) mention_pattern([`person ${index}`]);
    const rebuilt = mention_pattern(names);
    expect(rebuilt).not.toBe(first);
    expect(rebuilt.source).toBe(first.source);
  });
});

it("colours a fence once its language is loaded, and asks for it until then", async () => {
  const text = "```ts\nconst n: number = 1;\n```";
  expect(message_html(text, nobody).wanted_languages).toEqual(["typescript"]);
  const highlighter = await highlighter_with("typescript");
  const drawn = message_html(text, { mentioned: [], highlighter });
  expect(drawn.wanted_languages).toEqual([]);
  expect(drawn.html).toContain('<span class="hljs-keyword">const</span>');
});

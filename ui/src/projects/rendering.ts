// The read-me as Markdown and files in colour, with their libraries loaded on first use so that
// the page's start does not carry them. Neither lets a repository put script, markup of its own or
// anything fetched from elsewhere into the page.
import type MarkdownIt from "markdown-it";
import type { HLJSApi, LanguageFn } from "highlight.js";

type Markdown = ReturnType<typeof MarkdownIt>;

let markdown: Promise<Markdown> | undefined;

function make_markdown(): Promise<Markdown> {
  return import("markdown-it").then(({ default: MarkdownIt }) => {
    // Raw HTML in the text is shown as text, and links of schemes such as javascript: are not made.
    const renderer = new MarkdownIt({ html: false, linkify: false, typographer: false });
    // A picture would be fetched from wherever the text points: its description stands in for it.
    renderer.renderer.rules.image = (tokens, index) =>
      `<span class="readme__picture">${renderer.utils.escapeHtml(tokens[index].content || "picture")}</span>`;
    return renderer;
  });
}

export async function markdown_html(text: string): Promise<string> {
  markdown ??= make_markdown();
  return (await markdown).render(text);
}

const languages: Record<string, () => Promise<{ default: LanguageFn }>> = {
  c: () => import("highlight.js/lib/languages/c"),
  cpp: () => import("highlight.js/lib/languages/cpp"),
  javascript: () => import("highlight.js/lib/languages/javascript"),
  typescript: () => import("highlight.js/lib/languages/typescript"),
  xml: () => import("highlight.js/lib/languages/xml"),
  css: () => import("highlight.js/lib/languages/css"),
  json: () => import("highlight.js/lib/languages/json"),
  markdown: () => import("highlight.js/lib/languages/markdown"),
  python: () => import("highlight.js/lib/languages/python"),
  rust: () => import("highlight.js/lib/languages/rust"),
  go: () => import("highlight.js/lib/languages/go"),
  java: () => import("highlight.js/lib/languages/java"),
  kotlin: () => import("highlight.js/lib/languages/kotlin"),
  ruby: () => import("highlight.js/lib/languages/ruby"),
  php: () => import("highlight.js/lib/languages/php"),
  bash: () => import("highlight.js/lib/languages/bash"),
  yaml: () => import("highlight.js/lib/languages/yaml"),
  ini: () => import("highlight.js/lib/languages/ini"),
  sql: () => import("highlight.js/lib/languages/sql"),
  swift: () => import("highlight.js/lib/languages/swift"),
  csharp: () => import("highlight.js/lib/languages/csharp"),
  diff: () => import("highlight.js/lib/languages/diff"),
  cmake: () => import("highlight.js/lib/languages/cmake"),
  makefile: () => import("highlight.js/lib/languages/makefile"),
  dockerfile: () => import("highlight.js/lib/languages/dockerfile"),
};

// Other names people write after a code fence for the languages above.
const aliases: Record<string, string> = {
  js: "javascript",
  ts: "typescript",
  html: "xml",
  py: "python",
  rs: "rust",
  rb: "ruby",
  sh: "bash",
  shell: "bash",
  yml: "yaml",
  cs: "csharp",
  kt: "kotlin",
  "c++": "cpp",
  toml: "ini",
};

// The grammar's name for what a fence or a file calls its language, if the page has that grammar.
export function grammar_name(language: string | undefined): string | undefined {
  const lowered = language?.toLowerCase() ?? "";
  const name = aliases[lowered] ?? lowered;
  return Object.hasOwn(languages, name) ? name : undefined;
}

let highlighter: Promise<HLJSApi> | undefined;

// The highlighter with the language's grammar registered, loading both on first use.
export async function highlighter_with(language: string): Promise<HLJSApi> {
  highlighter ??= import("highlight.js/lib/core").then((module) => module.default);
  const [hljs, grammar] = await Promise.all([highlighter, languages[language]()]);
  if (!hljs.getLanguage(language)) hljs.registerLanguage(language, grammar.default);
  return hljs;
}

export function escaped(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

// The file's text as markup of the highlighter's own spans, its text escaped; a language the page
// has no grammar for is drawn plain.
export async function highlighted_html(text: string, language: string | undefined): Promise<string> {
  const name = grammar_name(language);
  if (!name) return escaped(text);
  const hljs = await highlighter_with(name);
  return hljs.highlight(text, { language: name, ignoreIllegals: true }).value;
}

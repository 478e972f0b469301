// A message's text drawn as the small set of Markdown people type in chat: paragraphs and line
// breaks as typed, emphasis, strikethrough, code, fenced code blocks, quotes, lists and links.
// Markup typed into a message is shown as text, nothing is fetched from elsewhere (a picture stays
// its words), and a link is made only to a web page, a mail address or one of Zuvo's own places.
import MarkdownIt, { type StateCore, type Token } from "markdown-it";
import type { HLJSApi } from "highlight.js";
import { escaped, grammar_name } from "../projects/rendering";

export interface MentionedPerson {
  name: string;
  // The person reading: their mention stands out more.
  reader: boolean;
}

export interface MessageTextContext {
  // The people the message tags, as their name may appear after an "@".
  mentioned: MentionedPerson[];
  // The highlighter, once some grammar is loaded, and the grammars it has.
  highlighter?: HLJSApi;
}

// What markdown-it carries through one rendering for the rules below.
interface RenderingState extends MessageTextContext {
  wanted: Set<string>;
  [markdown_it_own: string | symbol]: unknown;
}

export interface RenderedMessage {
  html: string;
  // Languages of the message's code blocks whose grammar is not loaded yet.
  wanted_languages: string[];
}

const linkable = /^(?:https?:\/\/|mailto:|zuvo:\/\/)/i;

export function is_linkable(address: string): boolean {
  return linkable.test(address.trim());
}

const nesting_limit = 20;
const markdown = new MarkdownIt("zero", { html: false, linkify: true, breaks: true, typographer: false, maxNesting: nesting_limit });
markdown.enable(["newline", "escape", "backticks", "emphasis", "strikethrough", "link", "autolink", "linkify", "entity"]);
markdown.enable(["fence", "blockquote", "list"]);
markdown.linkify.set({ fuzzyEmail: false });
// A bare Zuvo link names a community, a channel or an invitation; a full stop after it ends it.
const zuvo_link_tail = /\/\/(?:community|channel|invite)\/[\w\-~%:./]*[\w\-~%/]/y;
function zuvo_link_length(text: string, at: number): number {
  zuvo_link_tail.lastIndex = at;
  return zuvo_link_tail.exec(text)?.[0].length ?? 0;
}
markdown.linkify.add("zuvo:", { validate: zuvo_link_length });
markdown.validateLink = is_linkable;

function escaped_pattern(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

// The patterns of the sets of names lately drawn, the most recent last: the messages of one
// channel mostly tag the same few people, and a render should not compile a pattern again.
const mention_patterns = new Map<string, RegExp>();
const mention_pattern_limit = 64;

// The pattern that finds "@name" of one of the names, longest first, as a word of its own.
export function mention_pattern(names: string[]): RegExp {
  const key = names.join("\u0000");
  let pattern = mention_patterns.get(key);
  if (pattern) {
    mention_patterns.delete(key);
  } else {
    pattern = new RegExp(`(?<![\\p{L}\\p{N}_])@(${names.map(escaped_pattern).join("|")})(?![\\p{L}\\p{N}_])`, "giu");
    if (mention_patterns.size >= mention_pattern_limit) mention_patterns.delete(mention_patterns.keys().next().value!);
  }
  mention_patterns.set(key, pattern);
  return pattern;
}

// "@name" of a tagged person, outside code and links, becomes a mention of them.
function mark_mentions(state: StateCore): void {
  const context = state.env as unknown as RenderingState;
  const people = context.mentioned.filter((person) => person.name !== "").sort((a, b) => b.name.length - a.name.length);
  if (!people.length) return;
  const pattern = mention_pattern(people.map((person) => person.name));
  for (const block of state.tokens) {
    if (block.type !== "inline" || !block.children) continue;
    const children: Token[] = [];
    let in_link = 0;
    for (const token of block.children) {
      if (token.type === "link_open") in_link += 1;
      if (token.type === "link_close") in_link -= 1;
      if (token.type !== "text" || in_link > 0) {
        children.push(token);
        continue;
      }
      let from = 0;
      for (const found of token.content.matchAll(pattern)) {
        const person = people.find((candidate) => candidate.name.toLowerCase() === found[1].toLowerCase())!;
        if (found.index > from) children.push(text_token(state, token.content.slice(from, found.index)));
        const mention = new state.Token("mention", "", 0);
        mention.content = person.name;
        mention.meta = { reader: person.reader };
        children.push(mention);
        from = found.index + found[0].length;
      }
      children.push(from === 0 ? token : text_token(state, token.content.slice(from)));
    }
    block.children = children;
  }
}
markdown.core.ruler.push("mark_mentions", mark_mentions);

function text_token(state: StateCore, content: string): Token {
  const token = new state.Token("text", "", 0);
  token.content = content;
  return token;
}

const rules = markdown.renderer.rules;
rules.mention = (tokens, index) =>
  `<span class="mention${tokens[index].meta?.reader ? " mention--reader" : ""}">@${escaped(tokens[index].content)}</span>`;

// The address is shown on hover, so words that say one place cannot hide another.
rules.link_open = (tokens, index, options, _env, self) => {
  const token = tokens[index];
  token.attrSet("title", token.attrGet("href") ?? "");
  token.attrSet("rel", "noopener noreferrer");
  return self.renderToken(tokens, index, options);
};

rules.fence = (tokens, index, _options, env) => {
  const { highlighter, wanted } = env as unknown as RenderingState;
  const token = tokens[index];
  const language = grammar_name(token.info.trim().split(/\s+/)[0]);
  const code = token.content.replace(/\n$/, "");
  let body = escaped(code);
  if (language && highlighter?.getLanguage(language)) body = highlighter.highlight(code, { language, ignoreIllegals: true }).value;
  else if (language) wanted.add(language);
  const named = language ? ` language-${language}` : "";
  return `<pre class="message__code"><code class="hljs${named}">${body}</code></pre>\n`;
};

// The text as typed, its line breaks kept.
function plain_html(text: string): string {
  return `<p>${escaped(text).replace(/\n/g, "<br>\n")}</p>\n`;
}

export function message_html(text: string, context: MessageTextContext): RenderedMessage {
  const env: RenderingState = { ...context, wanted: new Set<string>() };
  const tokens = markdown.parse(text, env);
  // markdown-it drops whatever lies deeper than its nesting limit: such a text is shown whole as
  // plain text instead.
  if (tokens.some((token) => token.level >= nesting_limit - 1)) return { html: plain_html(text), wanted_languages: [] };
  return { html: markdown.renderer.render(tokens, markdown.options, env), wanted_languages: [...env.wanted] };
}

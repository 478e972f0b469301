// Run in the page: every visible text's colour against what is drawn behind it, and every focus
// ring against what surrounds it, as WCAG AA's contrast ratio. Gives one row per style (the
// element's classes and colours), with the lowest ratio found for it.
const parse = (value) => {
  const numbers = value.match(/[\d.]+/g)?.map(Number) ?? [0, 0, 0, 0];
  return { r: numbers[0], g: numbers[1], b: numbers[2], a: numbers.length > 3 ? numbers[3] : 1 };
};
const over = (top, bottom) => ({
  r: top.r * top.a + bottom.r * (1 - top.a),
  g: top.g * top.a + bottom.g * (1 - top.a),
  b: top.b * top.a + bottom.b * (1 - top.a),
  a: 1,
});
const luminance = ({ r, g, b }) => {
  const channel = (value) => {
    const c = value / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
};
const ratio = (one, other) => {
  const [light, dark] = [luminance(one), luminance(other)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
};
const hex = ({ r, g, b }) => "#" + [r, g, b].map((c) => Math.round(c).toString(16).padStart(2, "0")).join("");

// What is drawn behind an element: its backgrounds and its ancestors', laid on each other.
function backdrop(element) {
  const layers = [];
  for (let node = element; node instanceof Element; node = node.parentElement) {
    const colour = parse(getComputedStyle(node).backgroundColor);
    if (colour.a > 0) layers.push(colour);
    if (colour.a >= 1) break;
    // A modal dialog's content is drawn on the dialog, not on the page under its backdrop.
    if (node.tagName === "DIALOG") break;
  }
  return layers.reverse().reduce((below, layer) => over(layer, below), { r: 255, g: 255, b: 255, a: 1 });
}

function opacity(element) {
  let product = 1;
  for (let node = element; node instanceof Element; node = node.parentElement) product *= Number(getComputedStyle(node).opacity);
  return product;
}

function hidden(element) {
  if (element.getClientRects().length === 0) return true;
  for (let node = element; node instanceof Element; node = node.parentElement) {
    const style = getComputedStyle(node);
    if (style.visibility === "hidden" || style.clipPath === "inset(50%)") return true;
  }
  return false;
}

function name_of(element) {
  const classes = [...element.classList].join(".");
  return element.tagName.toLowerCase() + (classes ? "." + classes : "");
}

// WebKit's computed style has no ::placeholder of its own: the page's last rule for it that fits
// the field, resolved in the field's context, or the engine's own dark grey at its opacity.
function placeholder_colour(field) {
  let found = null;
  for (const sheet of document.styleSheets)
    for (const rule of sheet.cssRules) {
      const selector = rule.selectorText ?? "";
      if (!selector.includes("::placeholder")) continue;
      const base = selector.replace(/::placeholder/g, "").trim() || "*";
      if (field.matches(base) && rule.style.color) found = { colour: rule.style.color, opacity: rule.style.opacity };
    }
  if (!found) return { r: 169, g: 169, b: 169, a: 1 };
  const kept = field.style.outlineColor;
  field.style.outlineColor = found.colour;
  const colour = parse(getComputedStyle(field).outlineColor);
  field.style.outlineColor = kept;
  return { ...colour, a: colour.a * (found.opacity === "" ? 1 : Number(found.opacity)) };
}

const rows = new Map();
function add(kind, element, colour, behind, large, text) {
  const needed = kind === "focus ring" ? 3 : large ? 3 : 4.5;
  const found = ratio(colour, behind);
  const key = `${kind} ${name_of(element)} ${hex(colour)} ${hex(behind)}`;
  const kept = rows.get(key);
  if (!kept || found < kept.ratio)
    rows.set(key, { kind, style: name_of(element), text: text.slice(0, 40), colour: hex(colour), behind: hex(behind), ratio: Math.round(found * 100) / 100, needed });
}

const inactive = (element) => !!element.closest(":disabled, [aria-disabled=true]");
for (const element of document.querySelectorAll("body *")) {
  if (["SCRIPT", "STYLE", "svg"].includes(element.tagName) || element.closest("svg") || hidden(element) || inactive(element)) continue;
  const style = getComputedStyle(element);
  const size = parseFloat(style.fontSize);
  const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
  const behind = backdrop(element);
  const text = [...element.childNodes].filter((node) => node.nodeType === Node.TEXT_NODE).map((node) => node.textContent.trim()).join(" ").trim();
  const fading = opacity(element);
  if (text) add("text", element, over({ ...parse(style.color), a: parse(style.color).a * fading }, behind), behind, large, text);
  if ((element.tagName === "INPUT" || element.tagName === "TEXTAREA") && element.placeholder && !element.value) {
    const placeholder = placeholder_colour(element);
    add("placeholder", element, over({ ...placeholder, a: placeholder.a * fading }, behind), behind, large, element.placeholder);
  }
}

// Each stop's ring as :focus-visible draws it (the outline in the element's --focus), read without
// moving the focus, whose handlers would change what is shown.
const stops = [...document.querySelectorAll("button, a[href], input, textarea, select, [tabindex]")].filter(
  (element) => element.tabIndex >= -1 && !hidden(element) && !inactive(element) && !element.closest("[inert]"),
);
for (const element of stops) {
  const kept = element.style.outlineColor;
  element.style.outlineColor = "var(--focus)";
  const ring = parse(getComputedStyle(element).outlineColor);
  element.style.outlineColor = kept;
  // A ring drawn inside the row is seen against the row, one outside against its parent.
  const inside = element.classList.contains("message");
  add("focus ring", element, ring, backdrop(inside ? element : (element.parentElement ?? element)), false, element.getAttribute("aria-label") ?? element.textContent ?? "");
}
return [...rows.values()].sort((one, other) => one.ratio - other.ratio);

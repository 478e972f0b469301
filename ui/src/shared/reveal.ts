// Scrolls an element into its scrolling container's view when it appears, so that an answer
// shown below the fold of a long dialog (a refusal, a confirmation) is seen, not only announced.
export function reveal(node: HTMLElement): void {
  node.scrollIntoView({ block: "nearest" });
}

// Which rows of a long list to draw: those in view and a few either side. Rows have their
// measured heights, or an estimate until they are drawn once.
export interface Window {
  start: number;
  end: number;
  before: number;
  after: number;
}

export class RowHeights {
  #heights: number[] = [];
  #estimate: number;

  constructor(estimate: number) {
    this.#estimate = estimate;
  }

  resize(count: number): void {
    if (count < this.#heights.length) this.#heights.length = count;
    while (this.#heights.length < count) this.#heights.push(this.#estimate);
  }

  // Rows put in front of the list (older messages) start with the estimate.
  prepend(count: number): void {
    this.#heights.unshift(...Array<number>(count).fill(this.#estimate));
  }

  // How much the measure changed the row's height (0: the layout stays).
  measure(index: number, height: number): number {
    if (index >= this.#heights.length || this.#heights[index] === height) return 0;
    const change = height - this.#heights[index];
    this.#heights[index] = height;
    return change;
  }

  // Where a row starts, from the top of the list.
  offset(index: number): number {
    let offset = 0;
    for (let row = 0; row < Math.min(index, this.#heights.length); row++) offset += this.#heights[row];
    return offset;
  }

  total(): number {
    return this.#heights.reduce((sum, height) => sum + height, 0);
  }

  window(scroll_top: number, viewport: number, overscan: number): Window {
    const count = this.#heights.length;
    let start = 0;
    let offset = 0;
    while (start < count && offset + this.#heights[start] <= scroll_top) offset += this.#heights[start++];
    let end = start;
    let bottom = offset;
    while (end < count && bottom < scroll_top + viewport) bottom += this.#heights[end++];
    const first = Math.max(0, start - overscan);
    const last = Math.min(count, end + overscan);
    let before = 0;
    for (let index = 0; index < first; index++) before += this.#heights[index];
    let after = 0;
    for (let index = last; index < count; index++) after += this.#heights[index];
    return { start: first, end: last, before, after };
  }
}

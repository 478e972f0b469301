// The custom title bar: the window has no system frame, so dragging, minimising, maximising and
// closing go through the window shell.
(() => {
  "use strict";

  const shell = window.zuvoShell;
  const controls = window.__ZUVO_WINDOW_CONTROLS__ || { minimize: true, maximize: true };
  const report = (failure) => console.warn("Window operation failed:", failure);

  const minimise = document.getElementById("window-minimise");
  const maximise = document.getElementById("window-maximise");
  minimise.hidden = !controls.minimize;
  maximise.hidden = !controls.maximize;

  minimise.addEventListener("click", () => shell.minimise().catch(report));
  maximise.addEventListener("click", () => shell.toggleMaximise().catch(report));
  document.getElementById("window-close").addEventListener("click", () => shell.close().catch(report));

  for (const region of document.querySelectorAll("[data-drag-region]")) {
    region.addEventListener("mousedown", (event) => {
      if (event.button !== 0) return;
      if (event.detail === 2) {
        if (controls.maximize) shell.internalToggleMaximise().catch(report);
        return;
      }
      shell.startDragging().catch(report);
    });
  }
})();

// The window shell's own operations, reached through invoke like the application's commands.
(() => {
  "use strict";

  const operations = Object.freeze({
    version: "shell:app-version",
    minimise: "shell:window-minimize",
    toggleMaximise: "shell:window-toggle-maximize",
    internalToggleMaximise: "shell:window-internal-toggle-maximize",
    startDragging: "shell:window-start-dragging",
    close: "shell:window-close",
    openUrl: "shell:opener-open-url",
  });

  const call = (name, args) => window.zuvo.invoke(operations[name], args);

  window.zuvoShell = Object.freeze({
    version: () => call("version"),
    minimise: () => call("minimise"),
    toggleMaximise: () => call("toggleMaximise"),
    internalToggleMaximise: () => call("internalToggleMaximise"),
    startDragging: () => call("startDragging"),
    close: () => call("close"),
    openUrl: (url) => call("openUrl", { url }),
  });
})();

// The huddle window's page; its view arrives from the main window through the core.
(() => {
  "use strict";
  document.getElementById("huddle-status").textContent = "Waiting for the huddle…";
})();

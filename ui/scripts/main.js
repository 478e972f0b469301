// The main page: who is signed in on this device, and which Zuvo this is.
(() => {
  "use strict";

  const identity = document.getElementById("identity");
  const version = document.getElementById("product-version");

  function show(state, text) {
    identity.dataset.state = state;
    identity.textContent = text;
  }

  window.zuvoShell
    .version()
    .then((text) => {
      version.textContent = `Version ${text}`;
    })
    .catch((failure) => {
      version.textContent = String(failure);
    });

  window.zuvo
    .invoke("identity_restore")
    .then((publicKey) => {
      if (publicKey === null || publicKey === undefined) show("absent", "not signed in");
      else show("signed-in", `Signed in as ${publicKey}`);
    })
    .catch((failure) => show("error", String(failure)));
})();

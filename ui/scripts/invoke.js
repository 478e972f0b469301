// The page's road to the core: invoke(cmd, args) sends one command through the IPC bridge that
// the window shell injects into the application's own pages, and resolves with its JSON answer
// or rejects with the failure text. A Channel passed as an argument receives streamed events.
(() => {
  "use strict";

  const bridge = window.__ZUVO_IPC__;
  const pending = new Map();
  const channels = new Map();
  let nextId = 1;

  class Channel {
    constructor(onmessage) {
      this.id = nextId++;
      this.onmessage = onmessage || null;
      channels.set(this.id, this);
    }

    close() {
      channels.delete(this.id);
    }

    toJSON() {
      return { channel: this.id };
    }
  }

  function deliver(message) {
    if (message && typeof message.channel === "number") {
      const channel = channels.get(message.channel);
      if (channel && channel.onmessage) channel.onmessage(message.event);
      return;
    }
    if (!message || typeof message.callback !== "number") return;
    const call = pending.get(message.callback);
    if (!call) return;
    pending.delete(message.callback);
    if (Object.prototype.hasOwnProperty.call(message, "err")) call.reject(message.err);
    else call.resolve(message.ok);
  }

  function invoke(cmd, args = {}, options = {}) {
    if (!bridge) {
      return Promise.reject("Zuvo's window shell is not available on this page");
    }
    return new Promise((resolve, reject) => {
      const callback = nextId++;
      pending.set(callback, { resolve, reject });
      try {
        bridge.post({ cmd, callback, error: callback, payload: args, options });
      } catch (failure) {
        pending.delete(callback);
        reject(String(failure));
      }
    });
  }

  if (bridge) bridge.listen(deliver);
  window.zuvo = Object.freeze({ invoke, Channel });
})();

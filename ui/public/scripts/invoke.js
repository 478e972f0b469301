// The page's road to the core: invoke(cmd, args) sends one command through the IPC bridge that
// the window shell injects into the application's own pages, and resolves with its JSON answer
// (a Uint8Array for a command that answers raw bytes, which the bridge has already decoded) or
// rejects with the failure value. A Channel passed as an argument receives streamed events.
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

  function post(message) {
    if (!bridge) {
      return Promise.reject("Zuvo's window shell is not available on this page");
    }
    return new Promise((resolve, reject) => {
      const callback = nextId++;
      pending.set(callback, { resolve, reject });
      try {
        bridge.post({ ...message, callback, error: callback });
      } catch (failure) {
        pending.delete(callback);
        reject(String(failure));
      }
    });
  }

  // Base64 of the bytes, built in slices so that large pieces stay within the argument limit.
  function base64Of(bytes) {
    let binary = "";
    const slice = 0x8000;
    for (let start = 0; start < bytes.length; start += slice) {
      binary += String.fromCharCode.apply(null, bytes.subarray(start, start + slice));
    }
    return btoa(binary);
  }

  function invoke(cmd, args = {}, options = {}) {
    return post({ cmd, payload: args, options });
  }

  // Sends a raw byte body (a Uint8Array, an ArrayBuffer or an array of bytes) with text headers,
  // for the commands that take bytes rather than JSON arguments. A Channel in a header is named
  // by "__CHANNEL__:" and its id.
  function invokeRaw(cmd, headers, bytes, options = {}) {
    const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    const named = {};
    for (const [name, value] of Object.entries(headers || {})) {
      named[name] = value instanceof Channel ? `__CHANNEL__:${value.id}` : String(value);
    }
    return post({ cmd, raw: { headers: named, body: base64Of(view) }, options });
  }

  if (bridge) bridge.listen(deliver);
  window.zuvo = Object.freeze({ invoke, invokeRaw, Channel });
})();

// The start screen's first question, asked as soon as the page is read:
// the front-end's own script takes a while to load and compile, and by the
// time it runs the answer is there. The bridge takes the answer up
// (askStartQuestionsEarly in src/shared/bridge.ts) instead of asking again.
// A plain script on purpose: a module would wait for the whole front-end.
(function () {
  "use strict";
  var name = "has_accepted_legal_terms";
  var invoke = globalThis.__vestrelInvoke;
  var handlers = globalThis.webkit && globalThis.webkit.messageHandlers;
  var handler = handlers && handlers.vestrel;
  var viaWindow = typeof invoke !== "function";
  if (viaWindow && !handler) return;
  var answer;
  try {
    answer = viaWindow ? handler.postMessage({ cmd: name, args: "{}" }) : invoke(name, "{}");
  } catch (reason) {
    return; // the bridge asks again
  }
  // Held unanswered until the bridge takes it up.
  Promise.resolve(answer).catch(function () {});
  globalThis.__vestrelStartQuestion = { name: name, viaWindow: viaWindow, answer: answer };
})();

// The page's helpers that the window tests prepend to the scripts they run
// in the real window: waiting for what a screen shows, the command channel,
// and typing and clicking as a user does.
#pragma once

namespace vestrel::testing {

// Plain script text that needs to run inside an async function body, since the helpers await; a
// script appended to it shares their scope and so cannot declare `sleep`, `until`, `post` or the
// other names again. `until` takes any falsy result as "not yet" and polls 600 times, 50 ms apart,
// so it throws after about 30 seconds, and that error ends the whole script. `post` likewise
// throws when the answer is not ok. `button` needs the exact trimmed text, `field` only its
// beginning; both give undefined without a match. `type` calls the prototype's value setter,
// bypassing one defined on the element itself, before sending the event.
inline constexpr const char* kPageHelpers = R"JS(
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = async (what, find) => {
  for (let i = 0; i < 600; i++) {
    const found = find();
    if (found) return found;
    await sleep(50);
  }
  throw new Error('the page never showed ' + what);
};
const post = async (cmd, args) => {
  const answer = await window.webkit.messageHandlers.vestrel.postMessage({ cmd, args: JSON.stringify(args) });
  if (!answer.ok) throw new Error(cmd + ': ' + answer.value);
  return answer.value;
};
const button = (label, within = document) =>
  [...within.querySelectorAll('button')].find((b) => b.textContent.trim() === label);
const field = (label, within = document) =>
  [...within.querySelectorAll('label')].find((l) => l.textContent.trim().startsWith(label))
    ?.querySelector('input, select, textarea');
// Types as a user does, so that the screen's own state follows.
const type = (element, value) => {
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), 'value').set.call(element, value);
  element.dispatchEvent(new Event(element.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
};
// The first start's terms, accepted on the screen, then the sign-in form
// filled in as a user does, up to the Dashboard.
const acceptTermsAndSignIn = async (username, password) => {
  (await until('the legal terms', () => document.querySelector('.legal-checkbox input'))).click();
  const agree = document.querySelector('.row-actions button.primary');
  await until('the terms accepted', () => !agree.disabled);
  agree.click();
  const login = await until('the sign-in form', () => document.querySelector('form.login-form'));
  type(field('Username', login), username);
  type(field('Password', login), password);
  button('Sign in', login).click();
  await until('the Dashboard', () => document.querySelector('.topbar h1')?.textContent === 'Dashboard');
};
const openPage = async (name) => {
  button(name, document.querySelector('aside.sidebar')).click();
  await until('the page ' + name, () => document.querySelector('.topbar h1')?.textContent === name);
};
)JS";

}  // namespace vestrel::testing


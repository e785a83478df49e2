// Brelo's remotes in the browser: three remotes of twelve buttons each, a tap
// sends a click, a press held past the hold delay holds the button until it
// is let go. Everything goes to the brelod that served this page.
"use strict";

const HOLD_DELAY_MS = 500;   // as long as a desktop key's auto-repeat delay
const RENEW_EVERY_MS = 300;  // well inside the server's one-second lease

let remotes = [];
let current = 0;
let events = null;
let editing = false;  // taps name and record buttons rather than press them
let target = null;    // what the editor works on: { remote, button } (slots from 0; button -1: the remote)
let capture = null;   // the recording shown in the editor and not kept yet

const $ = (id) => document.getElementById(id);

function say(kind, text) {
  const status = $("status");
  status.className = kind;
  status.textContent = text;
}

async function api(path, body) {
  const options = body === undefined ? {} : {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  };
  let response;
  try {
    response = await fetch(path, { credentials: "same-origin", cache: "no-store", ...options });
  } catch (e) {
    setOffline(true);
    return { status: 0, data: { error: "no connection to brelod" } };
  }
  setOffline(false);
  let data = {};
  try { data = await response.json(); } catch (e) { /* no body */ }
  return { status: response.status, data };
}

// Without brelod the page still opens (its files are kept by the service
// worker) and shows the remotes as last seen, saying that presses need it.
const SEEN = "brelo-remotes";

function setOffline(on) {
  $("offline").hidden = !on;
}

function remember() {
  try { localStorage.setItem(SEEN, JSON.stringify(remotes)); } catch (e) { /* private mode */ }
}

function outcomeWords(name, result) {
  if (result.status === 200) return ["sent", name + ": sent"];
  const words = (result.data && result.data.error) || "HTTP " + result.status;
  if (result.status === 503 || result.status === 429) return ["busy", name + ": busy \u2013 " + words];
  return ["failed", name + ": failed \u2013 " + words];
}

function showPairing(text) {
  $("pad").hidden = true;
  $("edit").hidden = true;
  $("remotes").replaceChildren();
  $("pairing").hidden = false;
  if (text) $("pairing-words").textContent = text;
}

function render() {
  const nav = $("remotes");
  nav.replaceChildren();
  remotes.forEach((remote, r) => {
    const tab = document.createElement("button");
    tab.type = "button";
    tab.setAttribute("role", "tab");
    tab.setAttribute("aria-selected", String(r === current));
    tab.textContent = remote.caption || remote.name;
    tab.addEventListener("click", () => {
      current = r;
      render();
      if (editing) openEditor(r, -1);
    });
    nav.append(tab);
  });
  const grid = $("buttons");
  const remote = remotes[current];
  const keep = grid.children.length === remote.buttons.length;
  remote.buttons.forEach((button, b) => {
    const key = keep ? grid.children[b] : makeKey();
    key.dataset.remote = remote.name;
    key.dataset.button = button.name;
    key.dataset.slot = String(b);
    key.classList.toggle("unrecorded", !button.recorded);
    key.title = button.recorded ? "" : "Nothing is recorded for this button yet";
    key.firstChild.textContent = button.caption || "\u00a0";
    key.lastChild.textContent = button.recorded ? "" : "not recorded";
    key.setAttribute("aria-label", (button.caption || button.name) + (button.recorded ? "" : " (not recorded)"));
    if (!keep) grid.append(key);
  });
  $("pairing").hidden = true;
  $("pad").hidden = false;
  $("edit").hidden = false;
}

function setEditing(on) {
  editing = on;
  document.body.classList.toggle("editing", on);
  $("edit").setAttribute("aria-pressed", String(on));
  $("edit").textContent = on ? "Done" : "Edit";
  say("", on ? "Tap a button to name it, or a remote's tab to name the remote." : "");
}

function openEditor(r, b) {
  target = { remote: r, button: b };
  const remote = remotes[r];
  const shown = remote.caption || remote.name;
  if (b < 0) {
    $("editor-title").textContent = "Remote " + (r + 1);
    $("caption").value = remote.caption;
  } else {
    $("editor-title").textContent = "Button " + (b + 1) + " of " + shown;
    $("caption").value = remote.buttons[b].caption;
  }
  $("editor-status").textContent = "";
  $("editor-status").className = "";
  $("learn").hidden = b < 0;
  $("learning").hidden = true;
  capture = null;
  $("editor").showModal();
}

function learnSay(kind, text) {
  $("learn-words").className = kind;
  $("learn-words").textContent = text;
}

// Records the button: the user points the remote at the receiver and presses
// it; the capture's verdict comes back with Record Signal's words.
async function learn() {
  if (!target || target.button < 0) return;
  const remote = remotes[target.remote];
  const button = remote.buttons[target.button];
  capture = null;
  $("learning").hidden = false;
  $("keep").hidden = true;
  $("again").hidden = true;
  $("learn").disabled = true;
  learnSay("busy", "Point your remote at the receiver and press \u201c" + (button.caption || button.name)
    + "\u201d now\u2026");
  const result = await api("/api/record", { remote: target.remote + 1, button: target.button + 1 });
  $("learn").disabled = false;
  $("again").hidden = false;
  if (result.status !== 200) {
    learnSay("failed", "Nothing recorded \u2013 " + ((result.data && result.data.error) || "HTTP " + result.status));
    return;
  }
  capture = result.data.capture;
  $("keep").hidden = false;
  learnSay(result.data.clean ? "sent" : "busy",
    result.data.words + (result.data.clean ? "" : " What to do: " + result.data.remedy + "."));
}

async function keepCapture() {
  if (!capture) return;
  const result = await api("/api/record/keep", { capture });
  if (result.status !== 200) {
    learnSay("failed", "Not kept \u2013 " + ((result.data && result.data.error) || "HTTP " + result.status));
    return;
  }
  const remote = remotes[target.remote];
  const button = remote.buttons[target.button];
  button.recorded = true;
  capture = null;
  render();
  $("editor").close();
  say("sent", (button.caption || button.name) + ": recorded");
}

async function saveName(e) {
  e.preventDefault();
  if (!target) return;
  const typed = $("caption").value;
  const body = { remote: target.remote + 1, caption: typed };
  if (target.button >= 0) body.button = target.button + 1;
  $("editor-status").className = "";
  $("editor-status").textContent = "Saving\u2026";
  const result = await api("/api/rename", body);
  if (result.status !== 200) {
    $("editor-status").className = "failed";
    $("editor-status").textContent = "Not saved \u2013 " + ((result.data && result.data.error) || "HTTP " + result.status);
    return;
  }
  const stored = result.data.caption;
  const remote = remotes[target.remote];
  if (target.button < 0) remote.caption = stored;
  else remote.buttons[target.button].caption = stored;
  render();
  $("editor").close();
  say("sent", stored === typed ? "Saved: \u201c" + stored + "\u201d"
    : "Saved as \u201c" + stored + "\u201d: a remote set holds only Western European characters (Windows-1252), "
      + "the others as \u201c?\u201d");
}

// One key: a tap is a click, a press held past the hold delay is a hold.
function makeKey() {
  const key = document.createElement("button");
  key.type = "button";
  key.append(document.createElement("span"), document.createElement("span"));
  key.lastChild.className = "slot";
  let timer = null;
  let hold = null; // { lease, renew, ended }

  const name = () => key.firstChild.textContent.trim() || key.dataset.button;

  async function click() {
    say("", name() + ": sending\u2026");
    const result = await api("/api/press", { remote: key.dataset.remote, button: key.dataset.button, count: 1 });
    say(...outcomeWords(name(), result));
  }

  async function startHold() {
    timer = null;
    const mine = { lease: null, renew: null, ended: false };
    hold = mine;
    key.classList.add("held");
    say("", name() + ": holding\u2026");
    const result = await api("/api/hold", { remote: key.dataset.remote, button: key.dataset.button });
    if (result.status !== 200) {
      key.classList.remove("held");
      hold = null;
      say(...outcomeWords(name(), result));
      return;
    }
    mine.lease = result.data.lease;
    if (mine.ended) {
      stopHold(mine); // let go while it was starting
      return;
    }
    say("sent", name() + ": held");
    mine.renew = setInterval(async () => {
      const renewed = await api("/api/hold/renew", { lease: mine.lease });
      if (renewed.status !== 200 && !mine.ended) endHold();
    }, RENEW_EVERY_MS);
  }

  async function stopHold(mine) {
    clearInterval(mine.renew);
    const result = await api("/api/hold/stop", { lease: mine.lease });
    if (result.status === 200 || result.status === 410) say("sent", name() + ": held and let go");
    else say(...outcomeWords(name(), result));
  }

  function endHold() {
    key.classList.remove("held");
    const mine = hold;
    hold = null;
    if (!mine || mine.ended) return;
    mine.ended = true;
    if (mine.lease) stopHold(mine);
  }

  function release(sendClick) {
    key.classList.remove("down");
    if (timer !== null) {
      clearTimeout(timer);
      timer = null;
      if (sendClick) click();
    } else {
      endHold();
    }
  }

  key.addEventListener("pointerdown", (e) => {
    if (e.button !== 0 || hold || editing) return;
    // A finger is captured by the key it touched; let it go so that sliding
    // off the key is a leave, which ends the press as a mouse leaving does.
    if (e.target.hasPointerCapture(e.pointerId)) e.target.releasePointerCapture(e.pointerId);
    key.classList.add("down");
    timer = setTimeout(startHold, HOLD_DELAY_MS);
  });
  key.addEventListener("pointerup", () => release(true));
  key.addEventListener("pointercancel", () => release(false));
  key.addEventListener("pointerleave", () => release(false));
  key.addEventListener("contextmenu", (e) => e.preventDefault());
  // Enter or Space on a focused key: a click.
  key.addEventListener("click", (e) => {
    if (editing) openEditor(current, Number(key.dataset.slot));
    else if (e.detail === 0) click();
  });
  document.addEventListener("visibilitychange", () => { if (document.hidden) release(false); });
  window.addEventListener("pagehide", () => release(false));
  return key;
}

async function load() {
  const result = await api("/api/remotes");
  if (result.status === 401) {
    showPairing();
    return;
  }
  if (result.status === 0) {
    let seen = null;
    try { seen = JSON.parse(localStorage.getItem(SEEN)); } catch (e) { /* nothing kept */ }
    if (Array.isArray(seen) && seen.length) {
      remotes = seen;
      current = Math.min(current, remotes.length - 1);
      render();
    }
    listen(); // and it tries again by itself
    return;
  }
  if (result.status !== 200) {
    say("failed", (result.data && result.data.error) || "brelod cannot be reached");
    return;
  }
  remotes = result.data.remotes;
  remember();
  render();
  listen();
}

// Captions and recordings changed elsewhere (the window, another phone) show up here.
function listen() {
  if (events) return;
  events = new EventSource("/api/events");
  events.addEventListener("remotes", (e) => {
    remotes = JSON.parse(e.data).remotes;
    remember();
    setOffline(false);
    render();
  });
  events.addEventListener("error", () => { if (!navigator.onLine) setOffline(true); });
}

async function pair() {
  const code = location.hash.slice(1);
  history.replaceState(null, "", "/");
  const result = await api("/api/pair", { code });
  if (result.status !== 200) {
    showPairing((result.data && result.data.error) || "pairing failed");
    return;
  }
  say("sent", "This browser is paired as " + result.data.name + ".");
  load();
}

$("edit").addEventListener("click", () => setEditing(!editing));
window.addEventListener("offline", () => setOffline(true));
window.addEventListener("online", () => { if (!remotes.length) load(); });
if ("serviceWorker" in navigator) {
  // Browsers allow it over HTTPS and on the PC itself (127.0.0.1); elsewhere the page works without it.
  navigator.serviceWorker.register("/sw.js").catch(() => {});
}
$("editor-form").addEventListener("submit", saveName);
$("close").addEventListener("click", () => $("editor").close());
$("learn").addEventListener("click", learn);
$("again").addEventListener("click", learn);
$("keep").addEventListener("click", keepCapture);

if (location.pathname === "/pair" && location.hash.length > 1) pair();
else load();

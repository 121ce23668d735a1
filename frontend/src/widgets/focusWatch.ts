// What the focus may go on to. A summary only folds its section open, which is nobody's next step.
const control = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"]):not(summary)';

// Whether the focus has fallen to the page: no control holds it.
function focusLost(): boolean {
  return document.activeElement === null || document.activeElement === document.body;
}

function usable(element: Element): boolean {
  if (element.closest("[inert]")) return false;
  const modal = document.querySelector('[aria-modal="true"]');
  if (modal && !modal.contains(element)) return false;
  return typeof element.checkVisibility !== "function" || element.checkVisibility();
}

// Where the control with the focus stands, taken again after each change of the page while it is there: the
// boxes it sits in (as wide as the screen's frame, no wider: what appears elsewhere is nobody's next step), the
// controls that were there and those that came after it; inside a dialog, also the place of the control that
// opened it, where the focus goes on when the dialog leaves.
interface Place {
  holder: Element;
  boxes: Element[];
  known: Set<Element>;
  after: Set<Element>;
  opener: Place | null;
}

function placeOf(holder: Element, opener: Place | null): Place {
  const frame = document.querySelector("main")?.parentElement;
  const boxes: Element[] = [];
  for (let box = holder.parentElement; box && box !== document.body; box = box.parentElement) {
    boxes.push(box);
    if (box === frame) break;
  }
  const all = [...document.querySelectorAll(control)];
  const after = all.filter((other) => holder.compareDocumentPosition(other) & Node.DOCUMENT_POSITION_FOLLOWING);
  return { holder, boxes, known: new Set(all), after: new Set(after), opener };
}

// A control the focus may be handed to by the page: not one that deletes or forgets something (a held key would
// run it next), and of a row of tabs only the chosen one, which stands for the row.
function handable(element: Element): boolean {
  return !element.matches('[data-harmful], [role="tab"]:not([aria-selected="true"])') && usable(element);
}

// The control that now does the lost one's job: the nearest control that works now and is new or came after the
// lost one (the same row's next control, the next row, the panel that replaced it, the screen that opened), else
// the chosen tab that shows the box. A disabled one is passed over: it may stay so for good (a release with no
// download for this system), and while none works the watch looks again at the page's next change. A list marked
// `data-focus-list` keeps the focus of its rows inside it: past its end the next step is its tab, not the form
// that happens to follow the list.
function successor(place: Place): Element | null {
  let pastList = false;
  for (const box of place.boxes) {
    if (!box.isConnected) continue;
    if (!pastList) {
      const found = [...box.querySelectorAll(control)].find(
        (other) => other !== place.holder && (!place.known.has(other) || place.after.has(other)) && works(other),
      );
      if (found) return found;
    }
    const tabs = [...box.querySelectorAll('[role="tab"][aria-selected="true"]')];
    const tab = tabs.filter((other) => place.known.has(other) && !place.after.has(other) && usable(other)).pop();
    if (tab) return tab;
    pastList ||= box.matches("[data-focus-list]");
  }
  return null;
}

function works(element: Element): boolean {
  return handable(element) && !isDisabled(element);
}

// The control that should have the focus now, with the place it was found from: the lost one while it is still
// shown (disabled or not: it works again once its job is done), else its successor, else, once its dialog has
// gone, the opener or the opener's successor.
function goal(place: Place): { control: Element; from: Place } | null {
  if (place.holder.isConnected && usable(place.holder)) return { control: place.holder, from: place };
  const next = successor(place);
  if (next) return { control: next, from: place };
  return place.opener && goal(place.opener);
}

function isDisabled(element: Element): boolean {
  return element.matches(":disabled");
}

// What a person sees of the control: a switch's hidden box is shown by its label.
function shownBox(element: Element): Element {
  return element.closest("label") ?? element;
}

function scrollerOf(element: Element): Element | null {
  for (let box = element.parentElement; box; box = box.parentElement) {
    const overflow = getComputedStyle(box).overflowY;
    if ((overflow === "auto" || overflow === "scroll") && box.scrollHeight > box.clientHeight) return box;
  }
  return null;
}

function inView(element: Element): boolean {
  const box = shownBox(element).getBoundingClientRect();
  const scroller = scrollerOf(element)?.getBoundingClientRect();
  const top = Math.max(0, scroller?.top ?? 0);
  const bottom = Math.min(window.innerHeight, scroller?.bottom ?? window.innerHeight);
  return box.top >= top - 1 && box.bottom <= bottom + 1;
}

// The control a press of the pointer lands on: a switch's label stands for its hidden box.
function pressedControl(target: EventTarget | null): Element | null {
  if (!(target instanceof Element)) return null;
  const label = target.closest("label");
  return target.closest(control) ?? (label instanceof HTMLLabelElement ? label.control : null);
}

// One watch for the whole page: when an action disables, replaces or removes the control that had the focus, the
// focus never stays on the page. It goes back to that control once it works again, else to the nearest control
// that works now and does its job; while none does, it waits for the page's next change. A press of the pointer on a
// control puts the focus's place there as a key would (WebKit does not always focus a pressed button); a press on
// nothing leaves the focus on nothing, and nothing is moved after it, except inside a dialog, whose opener still
// takes the focus when it closes. A control that the page's changes push out of sight (a notice above it, a
// longer list) is scrolled back into view; one that the person scrolled away stays where it is. While the page
// has no focus of its own (the browser's toolbar has it, the window is minimised), the watch waits.
export function watchFocus(): () => void {
  let place: Place | null = null;
  // The person pressed on nothing inside a dialog: its control keeps its place but does not take the focus back.
  let dropped = false;
  let shown = false;
  let queued = false;

  const look = () => {
    queued = false;
    if (!document.hasFocus()) return;
    const focused = document.activeElement;
    if (!focusLost()) {
      if (focused && focused === place?.holder) place = placeOf(focused, place.opener);
      if (focused && shown && !inView(focused)) shownBox(focused).scrollIntoView({ block: "nearest" });
      shown = focused !== null && inView(focused);
      return;
    }
    if (dropped && place?.holder.isConnected) return;
    const next = place && goal(place);
    if (!next) return;
    dropped = false;
    if (isDisabled(next.control)) place = placeOf(next.control, next.from.opener);
    else (next.control as HTMLElement).focus();
  };
  // After the screens' own effects, which may give the focus a place of their own (a dialog gives it back).
  const queue = () => {
    if (queued) return;
    queued = true;
    setTimeout(look, 0);
  };
  const take = (target: Element) => {
    const dialog = target.closest('[aria-modal="true"]');
    const opener = dialog === null ? null : place && dialog.contains(place.holder) ? place.opener : place;
    place = placeOf(target, opener);
    dropped = false;
  };
  const focusIn = (event: FocusEvent) => {
    if (!(event.target instanceof Element)) return;
    take(event.target);
    shown = inView(event.target);
  };
  const press = (event: MouseEvent) => {
    const pressed = pressedControl(event.target);
    if (pressed) take(pressed);
    else if (place && document.querySelector('[aria-modal="true"]')) dropped = true;
    else place = null;
  };
  const scrolled = () => {
    const focused = document.activeElement;
    shown = focused !== null && !focusLost() && inView(focused);
  };
  const changes = new MutationObserver(queue);
  const watched = { subtree: true, childList: true, attributes: true, attributeFilter: ["disabled", "inert"] };
  changes.observe(document.body, watched);
  document.addEventListener("focusin", focusIn);
  document.addEventListener("mousedown", press, true);
  document.addEventListener("scroll", scrolled, true);
  window.addEventListener("focus", queue);
  return () => {
    changes.disconnect();
    document.removeEventListener("focusin", focusIn);
    document.removeEventListener("mousedown", press, true);
    document.removeEventListener("scroll", scrolled, true);
    window.removeEventListener("focus", queue);
  };
}

// SPDX-License-Identifier: GPL-3.0-or-later
// clang-format off
// The reader view: the page's chapter (or, on a catalogue page, its chapter list) in a calm
// layout of its own, shown in place of the page. It runs in a script world of its own; the
// page's scripts cannot reach it. The view is a history entry of the same address, so Back
// returns to the page as it was. Chapters are turned inside the view: the next chapter is
// fetched ahead, and a turn shows it at once as a history entry of its own address.
(function () {
  "use strict";
  if (window.__talvenorReader) return;

  // ---- What the view shows as text ---------------------------------------------------------
  // Every text the view shows (title, heading, article text, catalogue entries, link words)
  // passes through shownText, so a conversion of the text fits in here and nowhere else.
  function shownText(text) {
    return text;
  }
  function showTextsIn(node) {
    const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) t.data = shownText(t.data);
  }

  // ---- Titles --------------------------------------------------------------------------------
  function squeeze(text) {
    return (text || "").replace(/\s+/g, " ").trim();
  }
  // Where a page title's own part ends and its book, category or site suffix begins: "_",
  // "|", an em or en dash, or a hyphen standing between spaces or between Han characters
  // (so "Self-Driving" and "2-1班" stay whole).
  const separator = /\s*(?:[_|｜—–]+)\s*|\s+[-－]\s+|(?<=[^\x00-\x7f])[-－](?=[^\x00-\x7f])/g;
  function cutTitle(title) {
    title = squeeze(title);
    for (const m of title.matchAll(separator)) {
      const head = title.slice(0, m.index).trim();
      const rest = title.slice(m.index + m[0].length).trim();
      if (head && rest) return head;
    }
    return title;
  }
  // The chapter's heading: the page's own <h1> when the title starts with it, else the title
  // without its suffix.
  function headingFor(title, h1s) {
    title = squeeze(title);
    for (const h of h1s) {
      const text = squeeze(h);
      if (text && title.startsWith(text)) return text;
    }
    return cutTitle(title);
  }
  // A catalogue's heading is the book's title: the same rule, without the words that such
  // titles add after the book's name.
  function bookTitleFor(title, h1s) {
    let book = headingFor(title, h1s);
    const tail = /(?:最新章节列表|最新章节|章节列表|章节目录|全文阅读|全文免费阅读|无弹窗|目录)$/;
    while (tail.test(book) && book.replace(tail, "").trim()) book = book.replace(tail, "").trim();
    return book;
  }

  // ---- Links between chapters ----------------------------------------------------------------
  // The words of a link, without the arrows and brackets sites put around them.
  function linkWords(text) {
    return squeeze(text).replace(/[\s←→<>«»【】\[\]()（）〈〉《》:：]+/g, "").toLowerCase();
  }
  const navKinds = {
    next: ["下一章", "下一节", "下一篇", "下一页", "下章", "下页", "next", "nextchapter", "nextpage"],
    prev: ["上一章", "上一节", "上一篇", "上一页", "上章", "上页", "previous", "prev",
           "previouschapter", "previouspage"],
    toc: ["目录", "章节目录", "返回目录", "回目录", "章节列表", "返回章节目录", "返回书页"],
  };
  const allNavWords = new Set([].concat(navKinds.next, navKinds.prev, navKinds.toc));
  function isNavText(text) {
    return allNavWords.has(linkWords(text));
  }
  function webHref(a) {
    const href = a.href;
    return /^https?:/i.test(href) ? href : "";
  }
  // The page's next, previous and catalogue links (each the first of the most telling word),
  // and every such link once, in page order, for the view's bottom bar.
  function navLinks(doc, here) {
    const found = { next: "", prev: "", toc: "", all: [] };
    const seen = new Set();
    const anchors = Array.from(doc.querySelectorAll("a[href]"));
    for (const a of anchors) {
      const words = linkWords(a.textContent);
      const href = webHref(a);
      if (!allNavWords.has(words) || !href || href.split("#")[0] === here.split("#")[0]) continue;
      const key = words + "\n" + href;
      if (seen.has(key)) continue;
      seen.add(key);
      found.all.push({ text: squeeze(a.textContent), href: href });
    }
    for (const kind of ["next", "prev", "toc"]) {
      for (const word of navKinds[kind]) {
        const link = found.all.find((l) => linkWords(l.text) === word);
        if (link) {
          found[kind] = link.href;
          break;
        }
      }
    }
    return found;
  }

  // ---- Catalogues ------------------------------------------------------------------------------
  const chapterLike =
    /第\s*[0-9０-９零〇一二两三四五六七八九十百千万]+\s*[章节回卷集部篇]|^\s*[0-9０-９]+\s*[.、:：\s]|^\s*chapter\s*\d+/i;
  // The block of the page that holds the most chapter links (at least three), and its links in
  // order. A link that comes again (a "latest chapters" block above the full list) counts at
  // its last place, so the list runs from the first chapter on. Ten or more make a long list.
  function findCatalogue(doc) {
    const counts = new Map();
    let best = 0;
    for (const a of doc.querySelectorAll("a[href]")) {
      if (!chapterLike.test(a.textContent) || !webHref(a)) continue;
      let node = a.parentElement;
      for (let depth = 0; node && depth < 5 && node !== doc.body; ++depth, node = node.parentElement) {
        const n = (counts.get(node) || 0) + 1;
        counts.set(node, n);
        best = Math.max(best, n);
      }
    }
    if (best < 3) return null;
    // The smallest block that still holds nearly all of them.
    let block = null;
    for (const [node, n] of counts) {
      if (n < best * 0.9) continue;
      if (!block || block.contains(node)) block = node;
    }
    const entries = [];
    const last = new Map();
    const anchors = Array.from(block.querySelectorAll("a[href]"));
    anchors.forEach((a, i) => {
      if (webHref(a) && squeeze(a.textContent) && !isNavText(a.textContent)) last.set(webHref(a), i);
    });
    anchors.forEach((a, i) => {
      if (last.get(webHref(a)) === i) entries.push({ text: squeeze(a.textContent), href: webHref(a) });
    });
    entries.long = best >= 10;
    return entries;
  }

  // ---- The article ---------------------------------------------------------------------------
  // How much of an article's text is not the words of its links.
  function proseLength(html) {
    const t = document.createElement("template");
    t.innerHTML = html;
    let n = t.content.textContent.trim().length;
    for (const a of t.content.querySelectorAll("a")) n -= a.textContent.trim().length;
    return n;
  }
  function hasText(article) {
    return !!(article && article.content && article.textContent && article.textContent.trim());
  }
  // Readability's own threshold first; a lower one only when that finds nothing at all.
  function readArticle(doc) {
    if (typeof Readability !== "function") throw new Error("Readability not loaded");
    const first = new Readability(doc.cloneNode(true)).parse();
    if (hasText(first)) return first;
    const second = new Readability(doc.cloneNode(true), { charThreshold: 20 }).parse();
    return hasText(second) ? second : null;
  }

  // Readability's HTML goes through the sanitiser into an inert fragment: no handler, no
  // script, no frame or form, no link or source but http, https and data pictures.
  function cleanContent(html) {
    if (typeof DOMPurify !== "object" && typeof DOMPurify !== "function") {
      throw new Error("sanitiser not loaded");
    }
    const fragment = DOMPurify.sanitize(html, {
      RETURN_DOM_FRAGMENT: true,
      FORBID_TAGS: ["style", "form", "input", "button", "textarea", "select", "iframe", "frame",
                    "frameset", "object", "embed", "svg", "math", "link", "meta", "base"],
      FORBID_ATTR: ["style", "srcset", "action", "formaction", "ping"],
      ALLOW_DATA_ATTR: false,
    });
    for (const el of fragment.querySelectorAll("[href]")) {
      if (!/^https?:/i.test(el.href)) el.removeAttribute("href");
    }
    for (const el of fragment.querySelectorAll("[src]")) {
      if (!/^(https?|data):/i.test(el.src)) el.remove();
    }
    return fragment;
  }

  // ---- Building the view -----------------------------------------------------------------------
  const css = `
    html, body.talvenor-reader { background: #f7f3ea; color: #26231f; }
    body.talvenor-reader {
      box-sizing: border-box; max-width: 40em; margin: 0 auto; padding: 2.5em 1.5em 4em;
      font-family: "Noto Serif CJK SC", "Noto Sans CJK SC", "Source Han Serif SC",
        "WenQuanYi Micro Hei", "Droid Sans Fallback", serif;
      font-size: 20px; line-height: 1.8; word-break: break-word; overflow-wrap: anywhere;
    }
    body.talvenor-reader.talvenor-reader-catalogue { max-width: 72em; }
    .talvenor-reader h1 { font-size: 1.45em; line-height: 1.4; margin: 0 0 1.2em; }
    .talvenor-reader h2, .talvenor-reader h3 { font-size: 1.15em; line-height: 1.5; }
    .talvenor-reader p { margin: 0 0 1em; }
    .talvenor-reader img { max-width: 100%; height: auto; }
    .talvenor-reader a { color: #1c5fa8; }
    /* Columns as wide as the pane allows, read row by row as the sites lay them out. */
    .talvenor-catalogue {
      list-style: none; margin: 0; padding: 0; display: grid;
      grid-template-columns: repeat(auto-fill, minmax(13em, 1fr)); column-gap: 2.5em;
      font-size: 0.9em; line-height: 1.9;
    }
    .talvenor-catalogue li { overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
    .talvenor-catalogue a { text-decoration: none; }
    .talvenor-reader-nav {
      display: flex; flex-wrap: wrap; justify-content: space-between; gap: 1em;
      margin-top: 3em; padding-top: 1em; border-top: 1px solid rgba(128, 128, 128, 0.4);
    }
  `;

  function link(text, href) {
    const a = document.createElement("a");
    a.href = href;
    a.textContent = text;
    return a;
  }

  // The view's own root element, made once: a turn swaps only its body, so the style sheet
  // and the root's style stay as they are.
  let viewRoot = null;
  let viewTitle = null;
  function rootOfView() {
    if (viewRoot) return viewRoot;
    viewRoot = document.createElement("html");
    viewRoot.lang = "zh-CN";
    const head = document.createElement("head");
    viewTitle = document.createElement("title");
    const style = document.createElement("style");
    style.textContent = css;
    head.append(viewTitle, style);
    viewRoot.append(head, document.createElement("body"));
    return viewRoot;
  }

  function frame(title, kind) {
    const body = document.createElement("body");
    // Night colours come from the night-mode style sheet, so they follow the setting live.
    body.className = kind === "catalogue" ? "talvenor-reader talvenor-reader-catalogue" : "talvenor-reader";
    const heading = document.createElement("h1");
    heading.textContent = title;
    body.append(heading);
    return { body: body, title: title };
  }

  function navBar(links) {
    const nav = document.createElement("nav");
    nav.className = "talvenor-reader-nav";
    for (const l of links.all) nav.append(link(l.text, l.href));
    return nav;
  }

  // One entry of the view: its body, title, links and kind, made from a page's document.
  function makeEntry(doc, url) {
    const links = navLinks(doc, url);
    const h1s = Array.from(doc.querySelectorAll("h1"), (h) => h.textContent);
    const catalogue = findCatalogue(doc);
    const article = readArticle(doc);
    const catalogueText = catalogue ? catalogue.reduce((n, e) => n + e.text.length, 0) : 0;
    let view;
    let kind;
    // A long list wins over an article shorter than its titles; a short one (a new book's first
    // chapters) only over an article of a few lines besides its links, such as the footer.
    let isCatalogue = !!catalogue && !article;
    if (catalogue && article) {
      isCatalogue = catalogue.long ? article.textContent.trim().length < catalogueText
                                   : proseLength(article.content) < Math.max(catalogueText, 200);
    }
    if (isCatalogue) {
      kind = "catalogue";
      view = frame(bookTitleFor(doc.title, h1s), kind);
      const list = document.createElement("ol");
      list.className = "talvenor-catalogue";
      for (const e of catalogue) {
        const li = document.createElement("li");
        li.append(link(e.text, e.href));
        list.append(li);
      }
      view.body.append(list);
    } else if (article) {
      kind = "article";
      const title = headingFor(article.title || doc.title, h1s);
      view = frame(title, kind);
      const content = document.createElement("div");
      content.className = "talvenor-reader-content";
      content.append(cleanContent(article.content));
      // The chapter links move to the bottom; the places they leave empty go.
      for (const a of Array.from(content.querySelectorAll("a"))) {
        if (!isNavText(a.textContent)) continue;
        const parent = a.parentNode;
        a.remove();
        if (parent && parent !== content && parent.textContent.trim() === "") parent.remove();
      }
      // Headings that repeat the title, or its book and site parts, are said once, above.
      const parts = new Set(squeeze(doc.title).split(separator).map(squeeze).concat([title]));
      for (const h of Array.from(content.querySelectorAll("h1, h2, h3"))) {
        if (parts.has(squeeze(h.textContent))) h.remove();
      }
      view.body.append(content);
    } else {
      return null;
    }
    if (links.all.length > 0) view.body.append(navBar(links));
    showTextsIn(view.body);
    view.body.addEventListener("click", followInView);
    const entry = { url: url, body: view.body, title: shownText(view.title), links: links,
                    kind: kind, original: null };
    announce(entry);
    return entry;
  }

  // ---- Characters the program converts ---------------------------------------------------------
  // The program converts the view's texts (its title, headings, text and link words; never an
  // address, nor the page itself) between Simplified and Traditional characters. Each entry
  // keeps its own texts, so a conversion always starts from them and going back is exact.
  const kKeptConversions = 40;
  const made = new Map();  // entry id -> entry, newest last
  function announce(entry) {
    entry.id = Math.random().toString(36).slice(2) + Date.now().toString(36);
    made.set(entry.id, entry);
    for (const id of made.keys()) {
      if (made.size <= kKeptConversions) break;
      made.delete(id);
    }
    const handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.talvenorReader) handlers.talvenorReader.postMessage(entry.id);
  }
  function ownTexts(entry) {
    if (!entry.nodes) {
      entry.nodes = [];
      const walker = document.createTreeWalker(entry.body, NodeFilter.SHOW_TEXT);
      for (let t = walker.nextNode(); t; t = walker.nextNode()) {
        if (t.data.trim()) entry.nodes.push(t);
      }
      entry.own = [entry.title].concat(entry.nodes.map((n) => n.data));
    }
    return entry.own;
  }
  function setTexts(entry, texts) {
    ownTexts(entry);
    if (!Array.isArray(texts) || texts.length !== entry.nodes.length + 1) return false;
    entry.title = texts[0];
    entry.nodes.forEach((n, i) => {
      if (n.data !== texts[i + 1]) n.data = texts[i + 1];
    });
    if (current === entry && viewTitle) viewTitle.textContent = entry.title;
    return true;
  }

  // ---- Fetching a page for the view ------------------------------------------------------------
  // The same order as the tool's own fetches: a byte-order mark, the header, the <meta>, then
  // UTF-8 when the bytes are valid UTF-8, else GB18030.
  function decodeBytes(buffer, contentType) {
    const bytes = new Uint8Array(buffer);
    let label = "";
    if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) label = "utf-8";
    else if (bytes[0] === 0xff && bytes[1] === 0xfe) label = "utf-16le";
    else if (bytes[0] === 0xfe && bytes[1] === 0xff) label = "utf-16be";
    const named = /charset\s*=\s*["']?([\w.:-]+)/i;
    if (!label) label = (named.exec(contentType || "") || [])[1] || "";
    if (!label) {
      const head = String.fromCharCode.apply(null, bytes.subarray(0, 1024));
      const meta = /<meta[^>]*?charset\s*=\s*["']?([\w.:-]+)/i.exec(head);
      if (meta) label = /^utf-16/i.test(meta[1]) ? "utf-8" : meta[1];
    }
    if (label) {
      try {
        return new TextDecoder(label).decode(bytes);
      } catch (e) {
        // Not a label the decoder knows: guess as for an unlabelled page.
      }
    }
    try {
      return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    } catch (e) {
      return new TextDecoder("gb18030").decode(bytes);
    }
  }

  async function prepare(url) {
    try {
      const response = await fetch(url, { credentials: "same-origin" });
      if (!response.ok) return null;
      const text = decodeBytes(await response.arrayBuffer(), response.headers.get("content-type"));
      const doc = new DOMParser().parseFromString(text, "text/html");
      // Links and pictures of the fetched page resolve against its own address.
      const base = doc.createElement("base");
      base.href = response.url || url;
      doc.head.prepend(base);
      return makeEntry(doc, response.url || url);
    } catch (e) {
      return null;
    }
  }

  function sameOrigin(url) {
    try {
      return new URL(url).origin === location.origin;
    } catch (e) {
      return false;
    }
  }

  // ---- Showing, turning, going back ------------------------------------------------------------
  let original = null;  // the page's own root element
  let current = null;   // the entry the view shows, null while the page shows
  let ahead = null;     // { url, promise, ready } of the chapter fetched ahead
  const entries = new Map();  // history key -> entry
  let lastKey = 0;

  function showRoot(root) {
    if (document.documentElement !== root) document.replaceChild(root, document.documentElement);
    window.scrollTo(0, 0);
  }
  function showEntry(entry) {
    const root = rootOfView();
    if (root.lastElementChild !== entry.body) root.replaceChild(entry.body, root.lastElementChild);
    viewTitle.textContent = entry.title;
    showRoot(root);
  }
  function shown() {
    return current !== null && document.documentElement === viewRoot &&
      viewRoot.lastElementChild === current.body;
  }

  // The next chapter is fetched and made ready once the one shown has been painted and the
  // reader has it before them, so that making it never holds up this one's first frame.
  function fetchAheadSoon(entry) {
    requestAnimationFrame(() => setTimeout(() => {
      if (current === entry) fetchAhead(entry);
    }, kAheadPause));
  }
  const kAheadPause = 150;  // ms
  function fetchAhead(entry) {
    const next = entry.links.next;
    if (!next || !sameOrigin(next) || (ahead && ahead.url === next)) return;
    const fetched = { url: next, promise: prepare(next), ready: false };
    fetched.promise.then((e) => {
      fetched.ready = e !== null;
    });
    ahead = fetched;
  }

  // A reader may turn hundreds of chapters in a row: the view keeps the last ones it showed,
  // and Back to an older one loads that page again.
  const kKeptEntries = 30;
  function enter(entry, url) {
    const key = ++lastKey;
    entries.set(key, entry);
    for (const k of entries.keys()) {
      if (k > key - kKeptEntries) break;
      if (entries.get(k) !== current) entries.delete(k);
    }
    history.pushState({ talvenorReader: true, key: key }, "", url);
    current = entry;
    showEntry(entry);
    fetchAheadSoon(entry);
  }

  // Opens url in the view: from the chapter fetched ahead when it is that one.
  async function open(url) {
    if (!sameOrigin(url)) return "navigate-reader:" + url;
    const pending = ahead && ahead.url === url ? ahead.promise : prepare(url);
    const entry = await pending;
    if (!entry) return "navigate-reader:" + url;
    enter(entry, url);
    return "turned";
  }

  function followInView(event) {
    const a = event.target.closest && event.target.closest("a[href]");
    if (!a || event.button !== 0 || event.ctrlKey || event.shiftKey || event.altKey || event.metaKey) return;
    if (!a.closest(".talvenor-reader-nav, .talvenor-catalogue") || !sameOrigin(a.href)) return;
    event.preventDefault();
    open(a.href).then((r) => {
      if (r.startsWith("navigate")) location.href = a.href;
    });
  }

  window.addEventListener("popstate", function (event) {
    const state = event.state;
    if (state && state.talvenorReader === true) {
      const entry = entries.get(state.key);
      if (!entry) {
        location.reload();
        return;
      }
      current = entry;
      showEntry(entry);
      fetchAheadSoon(entry);
    } else if (original) {
      current = null;
      showRoot(original);
    }
  });

  // Right and Left turn chapters while the view shows and the page has the keys.
  window.addEventListener("keydown", function (event) {
    if (!shown() || event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return;
    const which = event.key === "ArrowRight" ? "next" : event.key === "ArrowLeft" ? "prev" : "";
    if (!which) return;
    // The page's own arrow keys would leave the view for its next page.
    event.preventDefault();
    event.stopImmediatePropagation();
    const url = current.links[which];
    if (!url) return;
    open(url).then((r) => {
      if (r.startsWith("navigate")) location.href = url;
    });
  }, true);

  window.__talvenorReader = {
    toggle: function () {
      if (shown()) {
        if (current.original) {
          history.back();
        } else {
          // A chapter turned to inside the view has no page of its own here yet.
          location.reload();
        }
        return "restored";
      }
      let entry = null;
      try {
        entry = makeEntry(document, location.href);
      } catch (e) {
        return "failed:" + e;
      }
      if (!entry) return "none:no article on " + location.href;
      original = document.documentElement;
      entry.original = original;
      enter(entry, location.href);
      return "shown";
    },
    // next, prev or toc: "turned" inside the view, "navigate:URL" for the pane to open with
    // the view off, "navigate-reader:URL" to open and show in the view, or "none:why".
    go: async function (which) {
      const links = shown() ? current.links : navLinks(document, location.href);
      const url = links[which];
      if (!url) return "none:no " + which + " link on " + location.href;
      if (!shown()) return "navigate:" + url;
      return await open(url);
    },
    // A step back or forward that lands on an entry of the view or on the page it was made
    // from is taken here ("stepped"); any other is the pane's ("page").
    step: function (delta) {
      const atPage = original !== null && document.documentElement === original;
      if ((delta < 0 && shown()) || (delta > 0 && (shown() || (atPage && entries.size > 0)))) {
        history.go(delta);
        return "stepped";
      }
      return "page";
    },
    shown: shown,
    // The entries the view holds, and each one's own texts (its title first), for conversion.
    ids: function () {
      return Array.from(made.keys());
    },
    texts: function (id) {
      const entry = made.get(id);
      return entry ? ownTexts(entry) : null;
    },
    // Shows converted texts in entry id; false when the entry is gone or its texts differ.
    setTexts: function (id, texts) {
      const entry = made.get(id);
      return entry ? setTexts(entry, texts) : false;
    },
    // Every entry back to its own texts.
    restoreTexts: function () {
      for (const entry of made.values()) {
        if (entry.own) setTexts(entry, entry.own);
      }
      return true;
    },
    // Whether the chapter after this one has been fetched and made ready.
    aheadReady: function () {
      return ahead !== null && ahead.ready;
    },
    headingFor: headingFor,
    bookTitleFor: bookTitleFor,
  };
})();

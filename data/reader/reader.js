// SPDX-License-Identifier: GPL-3.0-or-later
// clang-format off
// The reader view: the page's article in a calm layout of its own, shown in place of the
// page. It runs in a script world of its own; the page's scripts cannot reach it. The view
// is a history entry of the same address, so Back returns to the page as it was.
(function () {
  "use strict";
  if (window.__talvenorReader) return;

  // Links between chapters and to the catalogue, kept at the bottom of the view.
  const navWords = /^\s*(上一章|下一章|上一页|下一页|上一节|下一节|上一篇|下一篇|目录|章节目录|返回目录|返回书页|回目录)\s*$/;

  const css = `
    html, body.talvenor-reader { background: #f7f3ea; color: #26231f; }
    body.talvenor-reader {
      box-sizing: border-box; max-width: 40em; margin: 0 auto; padding: 2.5em 1.5em 4em;
      font-family: "Noto Serif CJK SC", "Noto Sans CJK SC", "Source Han Serif SC",
        "WenQuanYi Micro Hei", "Droid Sans Fallback", serif;
      font-size: 20px; line-height: 1.8; word-break: break-word; overflow-wrap: anywhere;
    }
    .talvenor-reader h1 { font-size: 1.45em; line-height: 1.4; margin: 0 0 1.2em; }
    .talvenor-reader h2, .talvenor-reader h3 { font-size: 1.15em; line-height: 1.5; }
    .talvenor-reader p { margin: 0 0 1em; }
    .talvenor-reader img { max-width: 100%; height: auto; }
    .talvenor-reader a { color: #1c5fa8; }
    .talvenor-reader-nav {
      display: flex; flex-wrap: wrap; justify-content: space-between; gap: 1em;
      margin-top: 3em; padding-top: 1em; border-top: 1px solid rgba(128, 128, 128, 0.4);
    }
  `;

  let original = null;  // the page's own root element while the view shows
  let reader = null;

  function navLinks() {
    const seen = new Set();
    const links = [];
    for (const a of document.querySelectorAll("a[href]")) {
      const text = a.textContent.trim();
      if (!navWords.test(text)) continue;
      const key = text + "\n" + a.href;
      if (seen.has(key)) continue;
      seen.add(key);
      links.push({ text: text, href: a.href });
    }
    return links;
  }

  function build(article, links) {
    const root = document.createElement("html");
    root.lang = document.documentElement.lang || "zh-CN";
    const head = document.createElement("head");
    const title = document.createElement("title");
    title.textContent = article.title || document.title;
    const style = document.createElement("style");
    style.textContent = css;
    head.append(title, style);

    const body = document.createElement("body");
    // Night colours come from the night-mode style sheet, so they follow the setting live.
    body.className = "talvenor-reader";
    const heading = document.createElement("h1");
    heading.textContent = article.title || document.title;
    const content = document.createElement("div");
    content.className = "talvenor-reader-content";
    content.innerHTML = article.content;  // Readability's output: no scripts, no handlers
    // The chapter links move to the bottom; the places they leave empty go.
    for (const a of Array.from(content.querySelectorAll("a"))) {
      if (!navWords.test(a.textContent)) continue;
      const parent = a.parentNode;
      a.remove();
      if (parent && parent !== content && parent.textContent.trim() === "") parent.remove();
    }
    // The article's own heading, when it has one, is the title; else the page's title.
    if (content.querySelector("h1, h2")) {
      body.append(content);
    } else {
      body.append(heading, content);
    }
    if (links.length > 0) {
      const nav = document.createElement("nav");
      nav.className = "talvenor-reader-nav";
      for (const link of links) {
        const a = document.createElement("a");
        a.href = link.href;
        a.textContent = link.text;
        nav.append(a);
      }
      body.append(nav);
    }
    root.append(head, body);
    return root;
  }

  function show(root) {
    if (document.documentElement !== root) document.replaceChild(root, document.documentElement);
    window.scrollTo(0, 0);
  }

  window.addEventListener("popstate", function (event) {
    const wanted = event.state && event.state.talvenorReader === true;
    if (wanted && reader) {
      show(reader);
    } else if (!wanted && original) {
      show(original);
    }
  });

  window.__talvenorReader = {
    toggle: function () {
      if (reader && document.documentElement === reader) {
        history.back();
        return "restored";
      }
      if (typeof Readability !== "function") return "failed:Readability not loaded";
      const links = navLinks();
      let article = null;
      try {
        article = new Readability(document.cloneNode(true), { charThreshold: 20 }).parse();
      } catch (e) {
        return "failed:" + e;
      }
      if (!article || !article.content || !article.textContent.trim()) {
        return "none:no article on " + location.href;
      }
      original = document.documentElement;
      reader = build(article, links);
      history.pushState({ talvenorReader: true }, "", location.href);
      show(reader);
      return "shown";
    },
  };
})();

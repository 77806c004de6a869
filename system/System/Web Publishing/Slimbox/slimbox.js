/* Picture viewer of the property pages: links with rel="lightbox[...]" open
   their picture over the page; the arrows and the keys step through the
   pictures of the same group, Esc or a click outside closes. */
VornDom.ready(function () {
    var links = [], group = [], index = 0;
    var all = document.getElementsByTagName("a");
    for (var i = 0; i < all.length; i++)
        if (/^lightbox/i.test(all[i].getAttribute("rel") || "")) links.push(all[i]);
    if (!links.length) return;

    var overlay = VornDom.make("div", "lb-overlay", document.body);
    var box = VornDom.make("div", "lb-box", document.body);
    var img = VornDom.make("img", "lb-image", box);
    var caption = VornDom.make("div", "lb-caption", box);
    var prev = VornDom.make("a", "lb-prev", box);
    var next = VornDom.make("a", "lb-next", box);
    prev.href = next.href = "#";
    prev.innerHTML = "&lsaquo;";
    next.innerHTML = "&rsaquo;";

    function show(i) {
        index = (i + group.length) % group.length;
        img.src = group[index].href;
        caption.textContent = group[index].title || "";
        prev.style.display = next.style.display = group.length > 1 ? "block" : "none";
        overlay.style.display = box.style.display = "block";
    }
    function close() { overlay.style.display = box.style.display = "none"; }

    links.forEach(function (link) {
        link.addEventListener("click", function (e) {
            var rel = link.getAttribute("rel");
            group = links.filter(function (l) { return l.getAttribute("rel") === rel; });
            show(group.indexOf(link));
            e.preventDefault();
        });
    });
    prev.addEventListener("click", function (e) { show(index - 1); e.preventDefault(); });
    next.addEventListener("click", function (e) { show(index + 1); e.preventDefault(); });
    overlay.addEventListener("click", close);
    document.addEventListener("keydown", function (e) {
        if (box.style.display !== "block") return;
        if (e.keyCode === 27) close();
        else if (e.keyCode === 37) show(index - 1);
        else if (e.keyCode === 39) show(index + 1);
    });
});

/*
 * Holds the remote's page, style sheets and scripts as string constants and hands out views of
 * them by exact file name. In the browser, the page's "+" button makes create_controls.js fetch
 * the lists and fill three tables with buttons, openTab shows one table at a time, and a click on
 * a button posts its command back. The element ids, class names and relative routes tie these
 * texts together and to SimpleController's routes, so a change to one must be carried through the
 * others.
 */
#include "network/remote_page.h"

namespace ostrel::pres_client {

namespace {

// The html delimiter is needed because the markup itself contains )" as in onclick="get_list()",
// which would end a plain raw string. Relative addresses resolve against the page's folder: from
// /abc/ the first sheet is /abc/kelvo/static/css/style.css. The names passed to openTab must equal
// the ids of the tabcontent blocks, and the table ids must match those in create_controls.js. The
// lists are fetched when "+" is pressed, not when the page loads.
constexpr std::string_view page = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="UTF-8">
<meta http-equiv="X-UA-Compatible" content="IE=edge">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<link rel="stylesheet" href="kelvo/static/css/style.css">
<link rel="stylesheet" href="kelvo/static/css/mobile_screens.css">
<link rel="stylesheet" href="kelvo/static/css/tab_screens.css">
<title>Download</title>
<style>
body {
  font-size: 16px;
  font-family: 'Roboto', sans-serif;
  color: #3d3d3d;
}
</style>
</head>
<body>
<br>
<div class="right-left-padding" style="text-align: center;">
<span class="pricing-subtitle-bold">Browser controls</span>&nbsp;&nbsp;<button class="w3-btn button-width button-font" style="float: right; background-color: #3d3d3d; color: #ffffff;" onclick="get_list()"><b>+</b></button>
</div>
<br>
<div class="right-left-padding">
<div class="tab">
<button class="tablinks description-text" onclick="openTab(event, 'Jump')">Jump</button>
<button class="tablinks description-text" onclick="openTab(event, 'Move')">Move</button>
<button class="tablinks description-text" onclick="openTab(event, 'SlowMotion')">Slow Motion</button>
</div>
<div id="Jump" class="tabcontent">
<table id="jump-positions-list" cellspacing="25"></table>
</div>
<div id="Move" class="tabcontent">
<table id="move-positions-list" cellspacing="25"></table>
</div>
<div id="SlowMotion" class="tabcontent">
<table id="slowmo-positions-list" cellspacing="25"></table>
</div>
</div>
<br>
<br>
<script src="kelvo/static/scripts/topnavbar.js"></script>
<script src="kelvo/static/scripts/create_controls.js"></script>
<script src="kelvo/static/scripts/browser_controls_tab.js"></script>
</body>
</html>
)html";

// This sheet is linked before the two width-dependent ones, and that order matters: a media query
// adds no specificity, so their rules win only by coming later. Panels start hidden through
// .tabcontent, and openTab overrides that with an inline style. As the literal is raw, "\2212"
// reaches the browser as the CSS escape for a minus sign; in an ordinary literal C++ would read it
// as an octal escape.
constexpr std::string_view style_css = R"css(:root {
  --dark-color: #3d3d3d;
  --main-text-color: var(--dark-color);
  --description-text-color: #575757;
  --section-heading-size: 18px;
  --section-heading-weight: 700;
}

* {
  box-sizing: border-box;
}

.right-left-padding {
  padding-left: 10%;
  padding-right: 10%;
}

.pricing-subtitle-bold {
  font-size: 200%;
  font-weight: 400;
  text-align: center;
}

.description-text {
  font-size: 100%;
  color: #474747;
  text-align: justify;
  text-justify: inter-word;
  vertical-align: middle;
}

button {
  font: inherit;
  margin: 0;
}

/* The page's buttons; held here so that the page needs no outside host. */
.w3-btn {
  border: none;
  display: inline-block;
  padding: 8px 16px;
  vertical-align: middle;
  overflow: hidden;
  text-decoration: none;
  text-align: center;
  cursor: pointer;
  white-space: nowrap;
  user-select: none;
}

.w3-btn:hover {
  box-shadow: 0 8px 16px 0 rgba(0, 0, 0, 0.2), 0 6px 20px 0 rgba(0, 0, 0, 0.19);
}

.active {
  box-shadow: 0 0 25px #555;
}

.active::after {
  content: "\2212";
}

.tab {
  overflow: hidden;
  background-color: #f1f1f1;
}

.tab button {
  background-color: inherit;
  float: left;
  border: none;
  outline: none;
  cursor: pointer;
  padding: 14px 16px;
  transition: 0.3s;
}

.tab button:hover {
  background-color: #3d3d3d;
}

.tab button.active {
  background-color: #3d3d3d;
  color: #ffffff;
}

.tabcontent {
  display: none;
  padding: 2px;
  border: 1px solid #ccc;
  border-top: none;
}
)css";

// Applies up to 500 pixels, and tab_screens.css takes over from 501 to 1000, so at whole pixel
// widths the two do not overlap. Above 1000 the sizes in style.css stand alone.
constexpr std::string_view mobile_screens_css = R"css(@media screen and (max-width: 500px) {
  .pricing-subtitle-bold {
    font-size: 100%;
  }

  .description-text {
    font-size: 80%;
  }

  .button-font {
    font-size: 80%;
  }
}
)css";

// .button-font gets a size only in this sheet and the mobile one; on wider screens the buttons
// inherit their font through the button rule in style.css.
constexpr std::string_view tab_screens_css = R"css(@media screen and (min-width: 501px) and (max-width: 1000px) {
  .pricing-subtitle-bold {
    font-size: 150%;
  }

  .description-text {
    font-size: 100%;
  }

  .button-font {
    font-size: 85%;
  }
}
)css";

// Every looked-up element is checked for null, because the page has neither a myTopnav nor a
// mobile-nav element. Without the check on navbar, reading offsetTop would throw while the script
// loads. The sticky offset is measured once, at load, and compared with the scroll position on
// each scroll event.
constexpr std::string_view topnavbar_js = R"js(function myFunction() {
  var nav = document.getElementById("myTopnav");
  if (!nav) {
    return;
  }
  if (nav.className === "topnav") {
    nav.className += " responsive";
  } else {
    nav.className = "topnav";
  }
}

function openNav() {
  var nav = document.getElementById("mobile-nav");
  if (nav) {
    nav.style.width = "100%";
  }
}

function closeNav() {
  var nav = document.getElementById("mobile-nav");
  if (nav) {
    nav.style.width = "0%";
  }
}

var navbar = document.getElementById("myTopnav");
var sticky = navbar ? navbar.offsetTop : 0;

function stickyFunction() {
  if (!navbar) {
    return;
  }
  if (window.pageYOffset >= sticky) {
    navbar.classList.add("sticky");
  } else {
    navbar.classList.remove("sticky");
  }
}

window.onscroll = function () {
  stickyFunction();
};
)js";

// The server answers null when all lists are empty and omits the members of empty ones, so
// get_list treats both as empty arrays. A button posts its zero-based position in its own list and
// the full item, but its label drops the first five characters, the length of jump_, move_ and
// slow_: "jump_Intro" in first place shows "Intro" and posts index 0 with command "jump_Intro". A
// window 400 pixels wide gets two buttons per row; the minimum of one matters below 150, where a
// remainder by zero would never start a row.
constexpr std::string_view create_controls_js = R"js(async function get_list() {
  try {
    const response = await fetch("kelvo/get_user_list");
    const lists = await response.json();
    const members = [
      ["jump_list", "jump list size is: ", "jump-positions-list"],
      ["move_list", "move list size is: ", "move-positions-list"],
      ["slowmo_list", "slowmo list size: ", "slowmo-positions-list"],
    ];
    for (const [key, label, table] of members) {
      const items = lists && Array.isArray(lists[key]) ? lists[key] : [];
      console.log(label);
      console.log(items.length);
      if (items.length > 0) {
        generate_dynamic_button(table, items);
      } else {
        console.log("No commands for the given user");
      }
    }
  } catch (error) {
    console.error(error);
  }
}

async function dynamic_btn_click(position, item) {
  try {
    await fetch("kelvo/add_current_control", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ index: position, command: item }),
    });
  } catch (error) {
    console.error(error);
  }
}

function generate_dynamic_button(table_id, items) {
  const table = document.getElementById(table_id);
  const per_row = Math.max(1, Math.floor(window.innerWidth / 150));
  let row = null;
  items.forEach((item, position) => {
    if (position % per_row === 0) {
      row = table.insertRow(-1);
    }
    const button = document.createElement("button");
    button.id = item;
    button.textContent = item.substring(5);
    button.className = "w3-btn button-width button-font";
    button.style.backgroundColor = "#3d3d3d";
    button.style.color = "#ffffff";
    button.addEventListener("click", () => dynamic_btn_click(position, item));
    row.insertCell(-1).appendChild(button);
  });
}
)js";

// Hides every panel and clears every tab's mark before showing the chosen one, so at most one is
// open. The mark is added and removed with its leading space, which returns "tablinks
// description-text active" to exactly its former value.
constexpr std::string_view browser_controls_tab_js = R"js(function openTab(evt, panel) {
  const contents = document.getElementsByClassName("tabcontent");
  for (let i = 0; i < contents.length; i++) {
    contents[i].style.display = "none";
  }
  const links = document.getElementsByClassName("tablinks");
  for (let i = 0; i < links.length; i++) {
    links[i].className = links[i].className.replace(" active", "");
  }
  document.getElementById(panel).style.display = "block";
  evt.currentTarget.className += " active";
}
)js";

} // namespace

// The view refers to a constant that lives as long as the program, so callers may keep it without
// copying.
std::string_view remote_page() { return page; }

// Matches the bare name, case included, so the caller must strip any folders first, as
// SimpleController::get_css does.
std::optional<std::string_view> remote_style_sheet(std::string_view file_name) {
  if (file_name == "style.css") {
    return style_css;
  }
  if (file_name == "mobile_screens.css") {
    return mobile_screens_css;
  }
  if (file_name == "tab_screens.css") {
    return tab_screens_css;
  }
  return std::nullopt;
}

std::optional<std::string_view> remote_script(std::string_view file_name) {
  if (file_name == "topnavbar.js") {
    return topnavbar_js;
  }
  if (file_name == "create_controls.js") {
    return create_controls_js;
  }
  if (file_name == "browser_controls_tab.js") {
    return browser_controls_tab_js;
  }
  // An unknown name becomes a 404 in SimpleController::route.
  return std::nullopt;
}

} // namespace ostrel::pres_client

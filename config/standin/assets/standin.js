// Stand-in page until the front-end build is embedded: shows the window label and the version.
const internals = window.__TAVU_INTERNALS__;
const root = document.getElementById("root");
root.dataset.label = internals ? internals.label : "";
root.textContent = internals ? internals.label : "no bridge";
if (internals) {
  internals.invoke("plugin:app|version").then((version) => {
    root.dataset.version = version;
  });
}

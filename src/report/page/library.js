// The libraries the page's network view uses, bundled by scripts/page_scripts.py into one
// script that defines the global `d3`: pan and zoom (wheel, drag, pinch) and selections.
export { zoom, zoomIdentity, zoomTransform } from "d3-zoom";
export { select, pointer } from "d3-selection";

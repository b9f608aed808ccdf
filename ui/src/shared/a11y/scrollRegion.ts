// The attributes that make a box which scrolls its content a stop of the Tab
// key, with a name of its own, so that a keyboard user can reach it and
// scroll it with the arrow keys. Without a label the box stays as it is.
export function scrollRegion(label: string | undefined) {
  return label === undefined ? {} : { tabIndex: 0, role: "region", "aria-label": label };
}

import type { PageContext } from "./pageContext";

// The screen of the selected page. A page whose screen is not built yet shows
// only its title in the header.
export function renderPage(context: PageContext) {
  switch (context.page) {
    default:
      return null;
  }
}

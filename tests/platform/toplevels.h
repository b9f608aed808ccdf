// The window tests' one way to find a window of the program under test
// among GTK's top-level windows (its dialogs, its file choosers).
#pragma once

#include <functional>

#include <gtk/gtk.h>

namespace vestrel::testing {

// The last top-level window that `wanted` picks, if any.
inline GtkWidget* find_toplevel(const std::function<bool(GtkWidget*)>& wanted) {
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (wanted(GTK_WIDGET(item->data))) found = GTK_WIDGET(item->data);
  }
  g_list_free(toplevels);
  return found;
}

}  // namespace vestrel::testing

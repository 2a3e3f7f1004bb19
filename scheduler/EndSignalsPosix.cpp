/*
 * Adds one GLib Unix-signal source for each of the three end signals, each given a pointer to its
 * own slot in Watched so the callback knows both the watch and the signal. The destructor removes
 * the sources, since each holds a pointer into this object.
 */
#include "EndSignals.h"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>
#include <utility>

namespace vesperkeep {

TEndSignalWatch::TEndSignalWatch(std::function<void(int signal)> ending)
    : Ending(std::move(ending)) {
    const int signals[] = {SIGTERM, SIGINT, SIGHUP};
    for (std::size_t i = 0; i < Watched.size(); ++i) {
        TWatched& watched = Watched[i];
        watched.Watch = this;
        watched.Signal = signals[i];
        // GLib's own handler only notes the signal; this runs from the loop.
        watched.Source = g_unix_signal_add_full(
            G_PRIORITY_HIGH, watched.Signal,
            [](gpointer data) -> gboolean {
                const auto* signal = static_cast<const TWatched*>(data);
                if (signal->Watch->Ending)
                    signal->Watch->Ending(signal->Signal);
                // Continuing keeps the source, so a repeated signal calls Ending again.
                return G_SOURCE_CONTINUE;
            },
            &watched, nullptr);
    }
}

TEndSignalWatch::~TEndSignalWatch() {
    for (TWatched& watched : Watched)
        if (watched.Source != 0)
            g_source_remove(std::exchange(watched.Source, 0));
}

} // namespace vesperkeep

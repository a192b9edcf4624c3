#pragma once

class QWidget;

namespace ivro {

// Lets a script drive the program and read what it painted, for benchmarks run
// without anyone at the window. Each part is switched on by an environment
// variable, and nothing happens without them:
//
//   IVRO_AUTOSTART=wifi      presses "Wi-Fi" on the source choice once it is offered
//   IVRO_AUTORECORD=SECONDS  once the session is live, records for SECONDS, then stops
//                            the way the Stop button does
//   IVRO_AUTOMEASURE=N       the live page measures N shapes of every kind, with the
//                            grid, the crosshair and the scale bar on (features/measure)
//   IVRO_AUTOGALLERY=1       once the session shows a picture, opens the gallery over it
//   IVRO_PAINT_STATS=PATH    appends "<ms since start> <new pictures painted> <recording>
//                            <saving>" to PATH once a second and whenever recording or
//                            saving begins or ends
//
// What it starts lives as long as `window`. UI thread only.
void startUnattendedRun(QWidget* window);

} // namespace ivro

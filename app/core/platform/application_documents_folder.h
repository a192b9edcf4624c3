#pragma once

#include <QString>

namespace ivro {

// The per-user folder for the app's own small documents (the encrypted scope's
// password gate file). On Windows the user's Documents folder; elsewhere the
// application's data folder (XDG data home / maker / product), which follows the
// names set by the "standard folders" platform service. The folder may not exist
// yet: writers create it. Empty when the platform has none.
QString applicationDocumentsFolder();

} // namespace ivro

// Texts shown to the user, looked up by key. English is complete; a key without a text in the
// current language falls back to English, and one missing there shows the key itself.
#pragma once

#include <QString>

namespace ZAVLocalization {

QString localizedString(const QString& key);
// Whether the table has a text for the key.
bool hasKey(const QString& key);

}  // namespace ZAVLocalization

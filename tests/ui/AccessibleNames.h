// Widget tests' check of a window's accessible names: every control has one, and no two controls of
// the window share one (a screen reader, or a test driving the window from outside, tells them apart
// by name alone).
#pragma once

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLineEdit>
#include <QMap>
#include <QProgressBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace accessiblenames {

// Qt's own helpers (a scroll area's bars, a menu bar's overflow) are named "qt_…" and not ours to name.
inline bool isQtsOwn(const QWidget* w, const QWidget* root) {
    for (; w && w != root; w = w->parentWidget())
        if (w->objectName().startsWith(QStringLiteral("qt_"))) return true;
    return false;
}

inline bool isControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
           qobject_cast<const QProgressBar*>(w) || (w->focusPolicy() & Qt::TabFocus);
}

// The controls under `root`, shown or not, plus `alsoNamed` (read-outs such as a percentage label), each
// named; and no name used twice by any widget under `root` (panes and pictures included).
inline ::testing::AssertionResult namedOnce(QWidget* root, const std::vector<QWidget*>& alsoNamed = {}) {
    std::vector<QWidget*> widgets = alsoNamed;
    int controls = int(alsoNamed.size());
    std::string faults;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (isQtsOwn(w, root)) continue;
        if (isControl(w)) {
            ++controls;
            if (w->accessibleName().isEmpty())
                faults +=
                    std::string("unnamed ") + w->metaObject()->className() + " " + w->objectName().toStdString() + "\n";
        }
        if (std::find(widgets.begin(), widgets.end(), w) == widgets.end()) widgets.push_back(w);
    }
    for (QWidget* w : alsoNamed)
        if (w->accessibleName().isEmpty()) faults += std::string("unnamed ") + w->metaObject()->className() + "\n";
    QMap<QString, int> uses;
    for (QWidget* w : widgets) {
        const QString name = w->accessibleName();
        if (!name.isEmpty() && ++uses[name] == 2)
            faults += "two or more widgets named \"" + name.toStdString() + "\"\n";
    }
    if (controls == 0) return ::testing::AssertionFailure() << "no controls";
    if (!faults.empty()) return ::testing::AssertionFailure() << faults;
    return ::testing::AssertionSuccess() << controls << " controls";
}

}  // namespace accessiblenames

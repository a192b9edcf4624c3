#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace ivro::test {

// A node of the accessibility tree as assistive technology reads it.
struct AccessibleNode {
    QString name;
    QAccessible::Role role = QAccessible::NoRole;
    QAccessible::State state;
    QStringList actions;
    QString value;
};

// The first node under `root` named `name` (and of `role`, when given) that is
// not invisible, found by walking the tree from the root's interface down, as a
// screen reader does.
inline std::optional<AccessibleNode> accessibleNamed(QWidget* root, const QString& name,
                                                     std::optional<QAccessible::Role> role = std::nullopt) {
    std::function<std::optional<AccessibleNode>(QAccessibleInterface*, int)> walk =
        [&](QAccessibleInterface* node, int depth) -> std::optional<AccessibleNode> {
        if (!node || !node->isValid() || depth > 64)
            return std::nullopt;
        if (node->text(QAccessible::Name) == name && !node->state().invisible &&
            (!role || node->role() == *role)) {
            AccessibleNode found{name, node->role(), node->state(), {}, {}};
            if (QAccessibleActionInterface* actions = node->actionInterface())
                found.actions = actions->actionNames();
            if (QAccessibleValueInterface* value = node->valueInterface())
                found.value = value->currentValue().toString();
            return found;
        }
        for (int i = 0; i < node->childCount(); ++i) {
            if (auto hit = walk(node->child(i), depth + 1))
                return hit;
        }
        return std::nullopt;
    };
    return walk(QAccessible::queryAccessibleInterface(root), 0);
}

// "name (role)" of every visible node under `root`, to tell what a walk found.
inline QStringList accessibleNames(QWidget* root) {
    QStringList names;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (!node || !node->isValid() || depth > 64)
            return;
        if (!node->state().invisible)
            names << QStringLiteral("%1 (%2)").arg(node->text(QAccessible::Name)).arg(int(node->role()));
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(root), 0);
    return names;
}

// Every node under `root` that a user can press or toggle and that has no name.
inline QStringList unnamedPressables(QWidget* root) {
    QStringList unnamed;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (!node || !node->isValid() || depth > 64)
            return;
        QAccessibleActionInterface* actions = node->actionInterface();
        if (!node->state().invisible && actions &&
            (actions->actionNames().contains(QAccessibleActionInterface::pressAction()) ||
             actions->actionNames().contains(QAccessibleActionInterface::toggleAction())) &&
            node->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << QString::fromLatin1(node->object() ? node->object()->metaObject()->className() : "?") +
                           QLatin1Char(' ') + (node->object() ? node->object()->objectName() : QString());
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(root), 0);
    return unnamed;
}

} // namespace ivro::test

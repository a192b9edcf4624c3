/*
 * Keeps callbacks in the order they were added, each under an id that is not reused, and calls
 * them from a copy of the list.
 */
#include "core/support/observable.h"

#include <algorithm>

namespace ivro {

Observable::Observable(QObject* parent) : QObject(parent) {}

Observable::~Observable() = default;

ObserverId Observable::addObserver(Observer observer) {
    const ObserverId id = _nextId++;
    // After dispose() the caller still gets an id, but it matches no entry, so removing it later
    // does nothing.
    if (!_disposed)
        _observers.push_back({id, std::move(observer)});
    return id;
}

void Observable::removeObserver(ObserverId id) {
    std::erase_if(_observers, [id](const Entry& e) { return e.id == id; });
}

void Observable::notifyObservers() {
    // Observers may add or remove observers (or dispose us) while being called.
    const std::vector<Entry> round = _observers;
    for (const Entry& entry : round) {
        // Looks in the live list before each call: if A removes B, only A and C run.
        const bool stillRegistered = std::any_of(_observers.begin(), _observers.end(),
                                                 [&](const Entry& e) { return e.id == entry.id; });
        if (stillRegistered)
            entry.observer();
    }
}

void Observable::dispose() {
    _disposed = true;
    _observers.clear();
}

void Observable::_emit() {
    if (!_disposed)
        notifyObservers();
}

} // namespace ivro

#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <memory>
#include <utility>

namespace ivro {

// Owning handle for QObjects whose coroutines may outlive their owner's reference
// (sources, clients, services). The last reference may drop inside one of the
// object's own signal emissions (a socket it owns reporting an error), so the
// object is deleted from the event loop rather than on the spot.
template <typename T, typename... Args> std::shared_ptr<T> makeShared(Args&&... args) {
    return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T* object) {
        if (QCoreApplication::instance() && object->thread() == QThread::currentThread())
            object->deleteLater();
        else
            delete object;
    });
}

} // namespace ivro

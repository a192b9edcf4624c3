#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <vector>

namespace ivro {

using ObserverId = std::uint64_t;

// Observer list shared by sources, controllers and models. Owned and used on the
// UI thread only. dispose() is final and silent: after it no observer is called.
class Observable : public QObject {
    Q_OBJECT
public:
    using Observer = std::function<void()>;

    explicit Observable(QObject* parent = nullptr);
    ~Observable() override;

    ObserverId addObserver(Observer observer);
    void removeObserver(ObserverId id);
    bool hasObservers() const { return !_observers.empty(); }

    // Calls every observer registered when the call began; one removed by an
    // earlier observer in the same round is skipped.
    void notifyObservers();

    virtual void dispose();
    bool isDisposed() const { return _disposed; }

protected:
    // Notify unless disposed: the one way owners report a change.
    void _emit();

private:
    struct Entry {
        ObserverId id;
        Observer observer;
    };
    std::vector<Entry> _observers;
    ObserverId _nextId = 1;
    bool _disposed = false;
};

} // namespace ivro

// The system's sleep as logind announces it on the system bus
// (org.freedesktop.login1.Manager.PrepareForSleep): true before the system
// sleeps, false after it woke. Without a system bus or logind nothing comes.
#pragma once

#include <QObject>

#include <functional>

class SleepWatch : public QObject {
    Q_OBJECT

public:
    // handler(true) before the sleep, handler(false) after it.
    explicit SleepWatch(std::function<void(bool)> handler, QObject* parent = nullptr);
    bool connected() const { return connected_; }

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    std::function<void(bool)> handler_;
    bool connected_ = false;
};

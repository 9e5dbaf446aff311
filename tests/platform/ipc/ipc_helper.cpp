// Second process of the cross-process tests. Reads one command per line on
// stdin and answers one line on stdout:
//   mutex <name>         -> "<last error>"     open-or-create a named mutex
//   lock <ms>            -> "<wait result>"
//   release              -> "1" or "0"
//   shm <name> <size>    -> "<created> <attach count> <byte 0> <last error>"
//   poke <value>         -> "ok"               write byte 0 of the segment
//   peek                 -> "<byte 0>"
//   detach               -> "ok"
//   event <name>         -> "<last error>"     open-or-create a named auto-reset event
//   set                  -> "ok"
//   exit
#include "os/event.h"
#include "os/mutex.h"
#include "os/shm.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

using namespace nyx::os;

int main() {
    std::unique_ptr<NamedMutex> mutex;
    std::unique_ptr<SharedMemory> shm;
    std::shared_ptr<Event> event;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, arg;
        in >> cmd >> arg;
        std::string reply = "?";
        if (cmd == "mutex") {
            mutex = NamedMutex::openOrCreate(arg);
            reply = mutex ? std::to_string(getLastError()) : "fail";
        } else if (cmd == "lock" && mutex) {
            reply = std::to_string(mutex->wait(static_cast<DWORD>(std::stoul(arg))));
        } else if (cmd == "release" && mutex) {
            reply = mutex->release() ? "1" : "0";
        } else if (cmd == "shm") {
            std::size_t size = 0;
            in >> size;
            shm = SharedMemory::openOrCreate(arg, size);
            if (shm) {
                reply = std::to_string(shm->created()) + " " + std::to_string(shm->attachCount()) + " " +
                        std::to_string(static_cast<unsigned char*>(shm->data())[0]) + " " +
                        std::to_string(getLastError());
            } else {
                reply = "fail";
            }
        } else if (cmd == "poke" && shm) {
            static_cast<unsigned char*>(shm->data())[0] = static_cast<unsigned char>(std::stoi(arg));
            reply = "ok";
        } else if (cmd == "peek" && shm) {
            reply = std::to_string(static_cast<unsigned char*>(shm->data())[0]);
        } else if (cmd == "detach") {
            shm.reset();
            reply = "ok";
        } else if (cmd == "event") {
            event = Event::openOrCreate(arg, false);
            reply = event ? std::to_string(getLastError()) : "fail";
        } else if (cmd == "set" && event) {
            event->set();
            reply = "ok";
        } else if (cmd == "exit") {
            return 0;
        }
        std::cout << reply << std::endl;
    }
    return 0;
}

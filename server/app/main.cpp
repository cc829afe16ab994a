/*
 * Runs CServerApp on the command line; its result is the exit code.
 */
#include "server/app/ServerApp.h"

int main(int argc, char** argv) {
    server::CServerApp app;
    return app.Run(argc, argv);
}

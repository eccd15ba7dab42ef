// Process entry: every mode is decided and run by the shell.
#include "Shell/App/VardleApp.hpp"

int main(int argc, char** argv)
{
    shell::VardleApp::main(argc, argv);
    return 0;
}

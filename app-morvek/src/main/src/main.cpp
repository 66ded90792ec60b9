/*
 * Hands the arguments to morvek_main, whose result is the exit status.
 */
#include "app/main/start.hpp"

int main(int argc, char** argv) { return app::morvek_main(argc, argv); }

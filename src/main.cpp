// The Quillmar client.

#include "ui/startup.h"

int main(int argc, char** argv) {
    return quillmar::ui::runClient(argc, argv);
}

#include "asset_resources.h"

#include <QtGlobal>

void initQuillmarAssetResources() {
    // Names as given to qt_add_resources in CMakeLists.txt.
    Q_INIT_RESOURCE(quillmar_changelog);
    Q_INIT_RESOURCE(quillmar_images);
}

#pragma once
// Registration of the resources compiled from this folder (see CMakeLists.txt for why it is
// normally already done before main()).

// Registers :/changelog.txt and :/assets/...; safe to call any number of times. Lives in the
// global namespace because Qt's resource initialisers do.
void initQuillmarAssetResources();

// Image loading for the file system: the files library sits below the image
// codecs, so the graphics side hands it the decoder through this hook.
#pragma once

// Installs the hooks, and the renderer's texture file loader, so textures
// load through PWPath; idempotent. Call once before loading images through
// PWPath (PWFileSystem::Create may come before or after).
void PWInstallFileSystemImages();

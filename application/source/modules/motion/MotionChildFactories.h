// The node children built in this library: motors, fans, temperature sensors and the
// ballast, handed to the node resources through their child factories.
#pragma once

// Installs the four factories; node resources created afterwards get these children.
void InstallMotionChildFactories();

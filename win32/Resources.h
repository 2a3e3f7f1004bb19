#pragma once

// Resource identifiers shared by the resource script and the code.
#define IDI_APPLICATION_ICON 1
#define IDR_PICTURE 101

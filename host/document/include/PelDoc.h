// The host document libraries PelKernel, PelGeometry, PelFoundations and PelTools.
#pragma once

#include "PelSG.h"
#include "pel_assembly.h"
#include "pel_frame.h"
#include "pel_geom.h"
#include "pel_image.h"
#include "pel_io.h"
#include "pel_property.h"
#include "pel_view.h"

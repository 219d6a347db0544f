#pragma once
#include <wx/wx.h>
#include <wx/aui/aui.h>
#include <wx/xrc/xmlres.h>
#include <string>
#include <vector>
#include <memory>

#pragma once
#include <wx/wx.h>
#include <wx/aui/aui.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>
#include <memory>

// Anchor translation unit for a shared precompiled header.

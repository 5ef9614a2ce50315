namespace vrml97_placeholder { int v = 0; }

namespace pel_host_placeholder { int doc = 0; }

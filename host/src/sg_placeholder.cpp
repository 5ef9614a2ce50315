namespace pel_host_placeholder { int sg = 0; }

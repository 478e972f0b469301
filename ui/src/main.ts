import { mount } from "svelte";
import App from "./App.svelte";
import "./shared/theme.css";
import "./shared/code_colours.css";

mount(App, { target: document.getElementById("app")! });

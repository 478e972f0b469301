// The projects of each community, from its repository announcements, watched once per community
// for as long as its relay link lives.
import type { CommunityState } from "../communities/community.svelte";
import { merge_project, project_kinds, read_project, type Project } from "./project_records";

export class ProjectDirectory {
  projects = $state<Project[]>([]);

  constructor(community: CommunityState) {
    community.link.subscribe([{ kinds: [project_kinds.repository] }], {
      onevent: (event) => {
        const project = read_project(event);
        if (project) this.projects = merge_project(this.projects, project);
      },
    });
  }

  find(owner: string, dtag: string): Project | undefined {
    return this.projects.find((project) => project.owner === owner && project.dtag === dtag);
  }
}

const directories = new WeakMap<CommunityState, ProjectDirectory>();

export function projects_of(community: CommunityState): ProjectDirectory {
  let directory = directories.get(community);
  if (!directory) {
    directory = new ProjectDirectory(community);
    directories.set(community, directory);
  }
  return directory;
}
